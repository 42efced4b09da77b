// The window's one store and master session, created when the page starts.
import { invoke } from '../bridge';
import { watchTrendSampling } from './actions';
import { createAppStore, type UiState } from './appState';
import { createMaster } from './master';
import { createSimulator } from './simulator';
import { useStore } from './store';

function pageStorage(): Storage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export const store = createAppStore(pageStorage(), globalThis.innerWidth ?? 1024);
export const master = createMaster(store, invoke);
export const simulator = createSimulator(store, invoke, {
  storage: pageStorage(),
  raiseRegisterCount: () => {},
});
// Lives as long as the page: the trend store outlasts every view.
watchTrendSampling(store);

export function useUi<T>(select: (s: UiState) => T): T {
  return useStore(store, select);
}
