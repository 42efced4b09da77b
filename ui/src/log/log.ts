// The communication log's state changes: every feature adds its lines through these.
// The entries live in the state's ring, written in place; the version tells the views.
import type { LogDirection, LogKind, LogSide } from '../shared/records';
import type { AppStore } from '../shell/appState';

/**
 * The side a line is kept for: a slave's records (requests, turned-away masters, table
 * changes and simulator ticks) are the slave's whichever mode shows; anything else is
 * the side of the mode shown, unless its caller names one.
 */
function sideOf(store: AppStore, kind: LogKind, side?: LogSide): LogSide {
  if (side) return side;
  if (kind === 'request' || kind === 'turned-away' || kind === 'change') return 'slave';
  return store.get().mode === 'slave' ? 'slave' : 'master';
}

/** The one way every view adds a line to the communication log. */
export function appendLog(store: AppStore, direction: LogDirection, message: string, now = Date.now(), kind: LogKind = 'other', side?: LogSide): void {
  appendLogs(store, direction, [message], now, kind, side);
}

/** Several lines at once, in order: one update of the views however many arrive together. */
export function appendLogs(
  store: AppStore,
  direction: LogDirection,
  messages: readonly string[],
  now = Date.now(),
  kind: LogKind = 'other',
  side?: LogSide,
): void {
  if (messages.length === 0) return;
  const { log } = store.get();
  const own = sideOf(store, kind, side);
  for (const message of messages) log.push(now, direction, message, kind, own);
  store.set((s) => ({ logVersion: s.logVersion + 1 }));
}

/** Lines of several kinds at once, in order, as the slave's records come. */
export function appendKindedLogs(store: AppStore, direction: LogDirection, lines: readonly { message: string; kind: LogKind }[], now = Date.now()): void {
  if (lines.length === 0) return;
  const { log } = store.get();
  for (const { message, kind } of lines) log.push(now, direction, message, kind, 'slave');
  store.set((s) => ({ logVersion: s.logVersion + 1 }));
}

export function clearLog(store: AppStore): void {
  store.get().log.clear();
  store.set((s) => ({ logVersion: s.logVersion + 1 }));
}
