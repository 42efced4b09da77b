// The traffic monitor's texts and its bounded record list.

import { appendBounded } from '../shared/bounded';
import type { TrafficLogEntry } from '../wire';
import { formatCount } from '../shared/count';

/** The monitor keeps only the newest records; older ones are dropped as new ones arrive. */
export const TRAFFIC_LIMIT = 500;

const FUNCTION_NAMES: ReadonlyMap<number, string> = new Map([
  [1, 'Read Coils'],
  [2, 'Read Discrete'],
  [3, 'Read Holding'],
  [4, 'Read Input'],
  [5, 'Write Coil'],
  [6, 'Write Single'],
  [15, 'Write Coils'],
  [16, 'Write Multiple'],
]);

/** The FC column: a name for the common codes, "FC" and the number for any other. */
export function functionCodeName(code: number): string {
  return FUNCTION_NAMES.get(code) ?? `FC${code}`;
}

/** Only "TX" marks a request; every other direction text is shown as received. */
export function isSentTraffic(entry: Pick<TrafficLogEntry, 'direction'>): boolean {
  return entry.direction === 'TX';
}

export function appendTraffic(list: readonly TrafficLogEntry[], entry: TrafficLogEntry): TrafficLogEntry[] {
  return appendBounded(list, entry, TRAFFIC_LIMIT);
}

export function trafficHeaderText(count: number): string {
  return `Traffic Monitor (${formatCount(count)})`;
}
