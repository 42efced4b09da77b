// The window's one store, master session and slave server, created when the page starts.
import { AUTOMATION_GLOBAL, invoke, listen } from '../bridge';
import { createAppStore, type UiState } from './appState';
import { createMaster } from '../master/master';
import { createProfiles } from '../profiles/profiles';
import { createScanner } from '../scan/scan';
import { createSimulator } from '../simulator/simulator';
import { createSlave, raiseRegisterCount } from '../slave/slave';
import { useStore } from '../shared/store';
import { watchTrendSampling } from '../trend/actions';

function pageStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

const storage = pageStorage();
export const store = createAppStore(storage, globalThis.innerWidth ?? 1024);
export const master = createMaster(store, invoke);
export const simulator = createSimulator(store, invoke, {
  storage,
  raiseRegisterCount: (needed) => raiseRegisterCount(store, needed),
});
export const slave = createSlave(store, invoke, listen, { beforeStop: simulator.stopBeforeServerStop });
export const scanner = createScanner(store, invoke);
export const profiles = createProfiles(store, storage);
// Lives as long as the page: the trend store outlasts every view.
watchTrendSampling(store);

// The window's test build reads the state itself (the benchmarks count log entries that
// the panel, which draws only the newest lines, does not show); the product never does.
const automation = (globalThis as Record<string, unknown>)[AUTOMATION_GLOBAL];
if (automation && typeof automation === 'object') Object.assign(automation, { store });

export function useUi<T>(select: (s: UiState) => T): T {
  return useStore(store, select);
}
