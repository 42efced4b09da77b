// The trend chart's state changes: series added and removed by the table, and one
// sample per poll.
import type { AppStore, UiState } from '../shell/appState';
import { buildRows } from '../tags/rows';
import { removeTrend as removeSeries, sampleTrends, toggleTrend as toggleSeries } from './trendSampling';

/** The "⊕" of a row: a series of that name goes, or comes with the row's value now. */
export function toggleTrend(store: AppStore, name: string, now = Date.now()): void {
  const s = store.get();
  store.set({ trends: toggleSeries(s.trends, name, currentRows(s), s.format, now) });
}

/** Every row of every block, not only the selected tab's: a series follows its row wherever it is. */
function currentRows(s: UiState) {
  return buildRows(s.blocks, s.session.readings, { format: s.format, addressing: s.addressing, wordOrder: s.wordOrder });
}

/** The legend's "×". */
export function removeTrend(store: AppStore, name: string): void {
  store.set((s) => ({ trends: removeSeries(s.trends, name) }));
}

export function setTrendWindow(store: AppStore, seconds: number): void {
  store.set({ trendWindow: seconds });
}

/** One point per series from the rows as they are now, then the window's pruning. */
export function sampleTrendsNow(store: AppStore, now = Date.now()): void {
  const s = store.get();
  if (s.trends.length === 0) return;
  store.set({ trends: sampleTrends(s.trends, currentRows(s), s.format, now, s.trendWindow) });
}

/**
 * Samples the trends each time the master session's poll count changes, so a series
 * gets one point per poll whichever way the poll was started. Returns the unsubscribe.
 */
export function watchTrendSampling(store: AppStore, clock: () => number = Date.now): () => void {
  return store.subscribe((s, prev) => {
    if (s.session.pollCount !== prev.session.pollCount) sampleTrendsNow(store, clock());
  });
}
