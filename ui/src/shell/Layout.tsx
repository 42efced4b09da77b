// The window's two layouts: wide (panels and splitters) and narrow (one area with a
// bottom navigation), switched live at 768 px.
import type { NarrowTab } from './appState';
import { BottomTabs } from './BottomTabs';
import { usePage, useUi } from './context';
import { Header } from './Header';
import { fitPanels } from './layout';
import { DataContent, LeftContent, RightContent } from './Panels';
import { Splitter } from './Splitter';
import { StatusBar } from './StatusBar';
import { useViewport } from './useViewport';

function WideBody() {
  const leftWidth = useUi((s) => s.leftWidth);
  const rightWidth = useUi((s) => s.rightWidth);
  const dataHeight = useUi((s) => s.dataHeight);
  const { leftWidth: left, rightWidth: right, dataHeight: data } = fitPanels({ leftWidth, rightWidth, dataHeight }, useViewport());
  return (
    <div class="body-row" data-testid="wide-layout">
      <aside class="left-panel" data-testid="left-panel" style={{ width: `${left}px` }}>
        <LeftContent />
      </aside>
      <Splitter which="left" />
      <main class="main-column">
        <div class="data-area" data-testid="data-area" style={{ height: `${data}px` }}>
          <DataContent />
        </div>
        <Splitter which="data" />
        <BottomTabs />
      </main>
      <Splitter which="right" />
      <aside class="right-panel" data-testid="right-panel" style={{ width: `${right}px` }}>
        <RightContent />
      </aside>
    </div>
  );
}

function NarrowBody() {
  const { store } = usePage();
  const mode = useUi((s) => s.mode);
  const tab = useUi((s) => s.narrowTab);
  const running = useUi((s) => s.slaveRunning);
  const third: NarrowTab = mode === 'master' ? 'blocks' : 'template';
  // A tab of the other mode shows that mode's own third tab.
  const current: NarrowTab = tab === 'blocks' || tab === 'template' ? third : tab;
  const tabs: { value: NarrowTab; label: string }[] = [
    { value: 'connect', label: 'Connect' },
    { value: 'data', label: 'Data' },
    { value: third, label: mode === 'master' ? 'Blocks' : 'Template' },
    { value: 'log', label: 'Log' },
  ];
  return (
    <>
      <div class="narrow-content" data-testid="narrow-layout">
        {current === 'connect' && <LeftContent />}
        {current === 'data' && (
          <div class="data-area narrow-data" data-testid="data-area">
            <DataContent />
          </div>
        )}
        {(current === 'blocks' || current === 'template') && <RightContent />}
        {current === 'log' && <BottomTabs />}
      </div>
      <nav class="narrow-nav" data-testid="narrow-nav">
        {tabs.map((t) => (
          <button key={t.value} class={t.value === current ? 'active' : ''} data-testid={`narrow-tab-${t.value}`} onClick={() => store.set({ narrowTab: t.value })}>
            {t.label}
            {t.value === 'connect' && mode === 'slave' && running && <span class="nav-dot" />}
          </button>
        ))}
      </nav>
    </>
  );
}

export function Layout() {
  const narrow = useUi((s) => s.narrow);
  return (
    <div class={`app ${narrow ? 'narrow' : 'wide'}`} data-testid="app">
      <Header />
      {narrow ? <NarrowBody /> : <WideBody />}
      <StatusBar />
    </div>
  );
}
