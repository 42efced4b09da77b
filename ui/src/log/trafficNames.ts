// The traffic monitor's texts.
import { formatCount } from '../shared/count';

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

export function trafficHeaderText(count: number): string {
  return `Traffic Monitor (${formatCount(count)})`;
}
