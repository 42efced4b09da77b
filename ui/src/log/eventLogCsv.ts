// Text forms of the communication log (line copy, Copy All, CSV export), what the log
// panel draws of a long list, and the bound on the stored list.

import type { EventLogEntry, LogDirection } from '../shared/records';
import { formatCount } from '../shared/count';

export const LOG_LABELS: Readonly<Record<LogDirection, string>> = {
  tx: 'TX',
  rx: 'RX',
  info: '──',
  error: '✗',
};

/** The panel draws at most this many lines, however long the list grows. */
export const VISIBLE_LOG_LINES = 500;

/**
 * The stored log keeps at most this many entries, dropping the oldest: enough for a
 * long commissioning session, small enough that a window left open for days does not
 * grow without end.
 */
export const STORED_LOG_LIMIT = 100_000;

export const CSV_HEADER = 'Timestamp,Direction,Message';
export const CSV_MIME_TYPE = 'text/csv';
export const EMPTY_LOG_TEXT = 'Communication log will appear here';
export const COPIED_NOTICE = 'Copied to clipboard';

/** How long the line marker and the panel notices stay, in milliseconds. */
export const LINE_COPIED_MS = 800;
export const COPY_ALL_NOTICE_MS = 1500;

const two = (n: number) => String(n).padStart(2, '0');

/** Local 24-hour time, HH:MM:SS. */
export function shortTime(ms: number): string {
  const d = new Date(ms);
  return `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
}

/** Local 24-hour time with milliseconds, HH:MM:SS.mmm. */
export function longTime(ms: number): string {
  return `${shortTime(ms)}.${String(new Date(ms).getMilliseconds()).padStart(3, '0')}`;
}

/** What a click on one line copies: short time, label and message, space-separated. */
export function logLineText(entry: EventLogEntry): string {
  return `${shortTime(entry.timestamp)} ${LOG_LABELS[entry.direction]} ${entry.message}`;
}

/** "Copy All" covers the whole stored list, including the lines the panel hides. */
export function copyAllText(entries: readonly EventLogEntry[]): string {
  return entries.map(logLineText).join('\n');
}

/** A CSV field in double quotes, inner quotes doubled. */
export function csvQuote(text: string): string {
  return `"${text.replaceAll('"', '""')}"`;
}

/**
 * The whole list as CSV. Only the message is quoted: the time and the label never hold
 * a comma, a quote or a line break.
 */
export function logCsvText(entries: readonly EventLogEntry[]): string {
  const lines = [CSV_HEADER];
  for (const e of entries) {
    lines.push(`${longTime(e.timestamp)},${LOG_LABELS[e.direction]},${csvQuote(e.message)}`);
  }
  return lines.join('\n');
}

/** "modbus-log-YYYY-MM-DDTHH-MM-SS.csv" in UTC: no colons, which some file systems refuse. */
export function logCsvFileName(now: Date | number): string {
  return `modbus-log-${fileStamp(now)}.csv`;
}

/** "YYYY-MM-DDTHH-MM-SS" in UTC, for file names. */
export const fileStamp = (now: Date | number): string => new Date(now).toISOString().slice(0, 19).replaceAll(':', '-');

/** The line above the drawn entries, or null when nothing is hidden. */
export function hiddenEntriesText(hidden: number): string | null {
  return hidden > 0 ? `${formatCount(hidden)} older entries hidden` : null;
}
