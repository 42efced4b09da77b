// The Statistics view's state changes: ask the back end for the session's counts, or
// reset them.
import { errorText } from '../shared/errorText';
import type { AppStore } from '../shell/appState';
import type { Invoke } from '../wire';
import { readStats } from './stats';

export interface Stats {
  refresh(): Promise<void>;
  reset(): Promise<void>;
}

export function createStats(store: AppStore, invoke: Invoke): Stats {
  const ask = async (reset: boolean) => {
    try {
      const figures = readStats(await invoke('master_stats', { reset }));
      store.set({ stats: { figures, error: null } });
    } catch (e) {
      store.set((s) => ({ stats: { figures: s.stats.figures, error: errorText(e) } }));
    }
  };
  return { refresh: () => ask(false), reset: () => ask(true) };
}
