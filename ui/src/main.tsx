import { render } from 'preact';
import { connectBridge, installCloseHook } from './bridge';
import { App } from './shell/App';
import { installAutomationHooks } from './shell/automationHooks';
import { PageContext } from './shell/context';
import { preloadLazyViews } from './shell/lazyViews';
import { createPage } from './shell/page';
import { followWindowTitle } from './shell/windowTitle';
import { settledWithin } from './shared/timers';
import './shell/theme.css';
// The simulator views load later; their few rules come with the page so that no
// stylesheet is fetched with them.
import './simulator/simulator.css';
import './slave/slave.css';
import './devices/devices.css';

function pageStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

const bridge = connectBridge();
const page = createPage(
  { invoke: bridge.invoke, listen: bridge.listen, files: bridge.files, window: bridge.window },
  pageStorage(),
  globalThis.innerWidth ?? 1024,
);
installAutomationHooks(bridge, page.store);
followWindowTitle(page.store, document);
installCloseHook(page.closing.requested);

// The kept work comes back before the first view, which then shows it rather than the
// defaults a moment before; a back end slow to answer holds the page back only so long.
const RESTORE_WAIT_MS = 1000;

void settledWithin(page.restored, RESTORE_WAIT_MS).then(() => {
  render(
    <PageContext.Provider value={page}>
      <App />
    </PageContext.Provider>,
    document.getElementById('app')!,
  );

  // Marks the first frame that shows the page, for start-up measurements: two frames
  // after rendering, the first one has been painted.
  // The views left out of it load next, so that a later switch shows them at once.
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      performance.mark('quorvik-first-paint');
      setTimeout(() => void preloadLazyViews(), 0);
    }),
  );
});
