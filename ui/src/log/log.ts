// The communication log's state changes: every feature adds its lines through these.
import { appendAllBounded, appendBounded } from '../shared/bounded';
import type { LogDirection } from '../shared/records';
import type { AppStore } from '../shell/appState';
import { exportLogMessage, STORED_LOG_LIMIT } from './eventLogCsv';

/** The one way every view adds a line to the communication log. */
export function appendLog(store: AppStore, direction: LogDirection, message: string, now = Date.now()): void {
  store.set((s) => ({ log: appendBounded(s.log, { timestamp: now, direction, message }, STORED_LOG_LIMIT) }));
}

/** Several lines at once, in order: one copy of the list however many arrive together. */
export function appendLogs(store: AppStore, direction: LogDirection, messages: readonly string[], now = Date.now()): void {
  if (messages.length === 0) return;
  const entries = messages.map((message) => ({ timestamp: now, direction, message }));
  store.set((s) => ({ log: appendAllBounded(s.log, entries, STORED_LOG_LIMIT) }));
}

/** The log panel's host notes an export in the log itself. */
export function logExported(store: AppStore, fileName: string): void {
  appendLog(store, 'info', exportLogMessage(fileName));
}
