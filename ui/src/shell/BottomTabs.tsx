// The tab strip under the data area (the narrow layout's Log tab) and the view it selects.
import { WatchView } from '../devices/WatchView';
import { FunctionsView } from '../functions/FunctionsView';
import { CommLog } from '../log/CommLog';
import { TrafficMonitor } from '../log/TrafficMonitor';
import { StatsView } from '../stats/StatsView';
import { trendTabLabel } from '../trend/trendSampling';
import type { BottomTab } from './appState';
import { usePage, useUi } from './context';
import { LazyTrendView } from './lazyViews';

export function BottomTabs() {
  const { store } = usePage();
  const tab = useUi((s) => s.bottomTab);
  const series = useUi((s) => s.trends.length);
  const tabs: { value: BottomTab; label: string }[] = [
    { value: 'log', label: 'Comm Log' },
    { value: 'traffic', label: 'Traffic' },
    { value: 'trend', label: trendTabLabel(series) },
    { value: 'stats', label: 'Statistics' },
    { value: 'watch', label: 'Watch' },
    { value: 'functions', label: 'Functions' },
  ];
  return (
    <div class="bottom">
      <div class="tab-strip" role="tablist" data-testid="bottom-tabs">
        {tabs.map((t) => (
          <button key={t.value} role="tab" class={`tab ${t.value === tab ? 'active' : ''}`} data-testid={`bottom-tab-${t.value}`} onClick={() => store.set({ bottomTab: t.value })}>
            {t.label}
          </button>
        ))}
      </div>
      <div class="bottom-view" data-testid={`bottom-view-${tab}`}>
        {tab === 'log' && <CommLog />}
        {tab === 'traffic' && <TrafficMonitor />}
        {tab === 'trend' && <LazyTrendView.View />}
        {tab === 'stats' && <StatsView />}
        {tab === 'watch' && <WatchView />}
        {tab === 'functions' && <FunctionsView />}
      </div>
    </div>
  );
}
