// The session's statistics as "master_stats" answers them, read defensively (exceptions
// come as a total or by code), and the lines the Statistics view shows.
import { formatCount } from '../shared/count';
import { responseTimeText } from '../shared/format';
import { isObject } from '../shared/loose';

export interface ResponseTimes {
  min: number;
  mean: number;
  max: number;
  p50: number;
  p95: number;
  p99: number;
}

export interface ExceptionCount {
  code: number;
  count: number;
}

export interface StatsFigures {
  requests: number;
  responses: number;
  exceptions: number;
  /** By code where the back end counts them so; empty otherwise. */
  exceptionsByCode: ExceptionCount[];
  timeouts: number;
  errors: number;
  retries: number;
  reconnects: number;
  responseUs: ResponseTimes;
}

export interface StatsState {
  figures: StatsFigures | null;
  /** Why the last refresh failed; null after a good one. */
  error: string | null;
}

export const INITIAL_STATS: StatsState = { figures: null, error: null };

/** How often the view asks while it is shown. */
export const STATS_REFRESH_MS = 1000;

const count = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : 0);

/** "2", "02", "0x0B" or "0B" as the code; codes are hexadecimal in every Modbus text. */
function codeOf(key: string): number {
  const digits = key.trim().replace(/^0x/i, '');
  return /^[0-9a-f]+$/i.test(digits) ? parseInt(digits, 16) : NaN;
}

export function readStats(reply: unknown): StatsFigures | null {
  if (!isObject(reply)) return null;
  const r = reply;
  let exceptions = 0;
  const exceptionsByCode: ExceptionCount[] = [];
  if (isObject(r.exceptions)) {
    for (const [key, n] of Object.entries(r.exceptions)) {
      exceptions += count(n);
      const code = codeOf(key);
      if (!Number.isNaN(code)) exceptionsByCode.push({ code, count: count(n) });
    }
    exceptionsByCode.sort((a, b) => a.code - b.code);
  } else {
    exceptions = count(r.exceptions);
  }
  const t = isObject(r.response_us) ? r.response_us : {};
  return {
    requests: count(r.requests),
    responses: count(r.responses),
    exceptions,
    exceptionsByCode,
    timeouts: count(r.timeouts),
    errors: count(r.errors),
    retries: count(r.retries),
    reconnects: count(r.reconnects),
    responseUs: { min: count(t.min), mean: count(t.mean), max: count(t.max), p50: count(t.p50), p95: count(t.p95), p99: count(t.p99) },
  };
}

const EXCEPTION_NAMES: ReadonlyMap<number, string> = new Map([
  [0x01, 'Illegal Function'],
  [0x02, 'Illegal Data Address'],
  [0x03, 'Illegal Data Value'],
  [0x04, 'Server Device Failure'],
  [0x05, 'Acknowledge'],
  [0x06, 'Server Device Busy'],
  [0x08, 'Memory Parity Error'],
  [0x0a, 'Gateway Path Unavailable'],
  [0x0b, 'Gateway Target Device Failed to Respond'],
]);

export function exceptionName(code: number): string {
  const hex = code.toString(16).toUpperCase().padStart(2, '0');
  const name = EXCEPTION_NAMES.get(code);
  return name ? `${hex} ${name}` : hex;
}

export interface StatLine {
  key: string;
  label: string;
  value: string;
}

export function countLines(f: StatsFigures): StatLine[] {
  const lines: StatLine[] = [
    { key: 'requests', label: 'Requests', value: formatCount(f.requests) },
    { key: 'responses', label: 'Responses', value: formatCount(f.responses) },
    { key: 'exceptions', label: 'Exceptions', value: formatCount(f.exceptions) },
  ];
  for (const e of f.exceptionsByCode) lines.push({ key: `exception-${e.code}`, label: `  ${exceptionName(e.code)}`, value: formatCount(e.count) });
  lines.push(
    { key: 'timeouts', label: 'Timeouts', value: formatCount(f.timeouts) },
    { key: 'errors', label: 'Errors', value: formatCount(f.errors) },
    { key: 'retries', label: 'Retries', value: formatCount(f.retries) },
    { key: 'reconnects', label: 'Reconnects', value: formatCount(f.reconnects) },
  );
  return lines;
}

/** The response times; dashes until something was answered. */
export function timeLines(f: StatsFigures): StatLine[] {
  const answered = f.responses + f.exceptions > 0;
  const t = f.responseUs;
  const keys: [keyof ResponseTimes, string][] = [
    ['min', 'Min'],
    ['mean', 'Mean'],
    ['p50', 'p50'],
    ['p95', 'p95'],
    ['p99', 'p99'],
    ['max', 'Max'],
  ];
  return keys.map(([key, label]) => ({ key, label, value: answered ? responseTimeText(t[key]) : '—' }));
}
