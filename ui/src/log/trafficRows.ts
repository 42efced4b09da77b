// The traffic monitor's rows: each "traffic-log" record as the page keeps it (the frame
// as bytes; payloads come unchecked, so a member missing is filled in), in a ring that
// lives in the store, so the list outlasts its tab.
import { Ring } from '../shared/ring';
import type { TrafficLogEntry, TrafficOutcome } from '../wire';
import { frameBytes, type Medium } from './frames';

export interface TrafficRow {
  timestamp: number;
  sent: boolean;
  functionCode: number;
  address: number;
  length: number;
  data: string;
  unitId: number | null;
  transactionId: number | null;
  medium: Medium | null;
  outcome: TrafficOutcome | null;
  /** What failed; "" for a request or an answer. */
  text: string;
  /** Wire response time in µs; 0 where there is none. */
  responseUs: number;
  frame: Uint8Array;
  /** The device the record is of ("default" for a record that names none). */
  device: string;
  /** Where the request really went, when the back end says: a TCP peer's address and port. */
  peerAddress: string | null;
  peerPort: number | null;
}

/**
 * The rows kept, newest last: at 50 polls a second several minutes of traffic, a few
 * megabytes at most.
 */
export const TRAFFIC_ROW_LIMIT = 20_000;

export type TrafficRing = Ring<TrafficRow>;

export const newTrafficRing = (): TrafficRing => new Ring<TrafficRow>(TRAFFIC_ROW_LIMIT);

const OUTCOMES: readonly TrafficOutcome[] = ['request', 'answer', 'exception', 'timeout', 'error'];
const num = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);

const usTimestamp = (v: unknown): number | null => (typeof v === 'number' && Number.isFinite(v) && v > 0 ? v / 1000 : null);

/** A received record as a row; null for a payload that is not a traffic record. */
export function trafficRow(payload: unknown): TrafficRow | null {
  if (!payload || typeof payload !== 'object') return null;
  const e = payload as Partial<Record<keyof TrafficLogEntry, unknown>>;
  return {
    // Microseconds where the back end gives them: the capture keeps them.
    timestamp: usTimestamp((payload as { timestamp_us?: unknown }).timestamp_us) ?? num(e.timestamp) ?? 0,
    sent: e.direction === 'TX',
    functionCode: num(e.function_code) ?? 0,
    address: num(e.address) ?? 0,
    length: num(e.length) ?? 0,
    data: typeof e.data === 'string' ? e.data : '',
    unitId: num(e.unit_id),
    transactionId: num(e.transaction_id),
    medium: e.medium === 'tcp' || e.medium === 'rtu' || e.medium === 'tls' ? e.medium : null,
    outcome: OUTCOMES.find((o) => o === e.outcome) ?? null,
    text: typeof e.text === 'string' ? e.text : '',
    responseUs: num(e.response_us) ?? 0,
    frame: frameBytes(typeof e.frame === 'string' ? e.frame : '') ?? new Uint8Array(0),
    device: typeof e.device === 'string' && e.device !== '' ? e.device : 'default',
    peerAddress: typeof e.peer_address === 'string' ? e.peer_address : null,
    peerPort: num(e.peer_port),
  };
}

/** Rows that say a request failed: an exception, no answer, or a broken link or frame. */
export function isFailure(row: Pick<TrafficRow, 'outcome'>): boolean {
  return row.outcome === 'exception' || row.outcome === 'timeout' || row.outcome === 'error';
}
