// Live simulated values: how each one is written, and how a read result replaces them.

import { groupThousands } from '../shared/count';
import { NO_VALUE } from '../shared/format';
import type { SimDeviceProfile, SimRegisterDef } from '../wire';

// A definition the back end gives no value for (it simulates a shorter template) shows NO_VALUE.

/**
 * Decimals for a gauge, chosen by its drift: a value that moves by thousandths per tick
 * needs three decimals to be seen moving, one that moves by tenths needs one.
 */
export function liveDecimals(drift: number): 1 | 2 | 3 {
  if (drift < 0.01) return 3;
  if (drift < 0.1) return 2;
  return 1;
}

/** A counter value rounded down, all digits kept (also beyond 2^53, where exponent notation would start). */
export function formatCounterValue(value: number | bigint): string {
  if (typeof value === 'bigint') return groupThousands(value.toString());
  if (!Number.isFinite(value)) return NO_VALUE;
  return groupThousands(BigInt(Math.floor(value)).toString());
}

export function withUnit(text: string, unit: string): string {
  return unit === '' ? text : `${text} ${unit}`;
}

/** A gauge in fixed point with the decimals its drift calls for. */
export function formatGaugeValue(value: number, drift: number): string {
  return value.toFixed(liveDecimals(drift));
}

/** One live-value line's right-hand text. */
export function formatLiveValue(def: SimRegisterDef, value: number | undefined): string {
  if (value === undefined || Number.isNaN(value)) return NO_VALUE;
  const text = def.is_counter ? formatCounterValue(value) : formatGaugeValue(value, def.drift);
  return text === NO_VALUE ? text : withUnit(text, def.unit);
}

export interface LiveValueLine {
  name: string;
  text: string;
}

/** Lines in definition order; values are matched by position. */
export function liveValueLines(profile: SimDeviceProfile, values: readonly number[]): LiveValueLine[] {
  return profile.registers.map((def, i) => ({ name: def.name, text: formatLiveValue(def, values[i]) }));
}

/** What the panel shows right after a template is loaded, before any read. */
export function initialLiveValues(profile: SimDeviceProfile): number[] {
  return profile.registers.map((d) => d.initial);
}

/** A read result replaces the values only when it is a non-empty list of numbers. */
export function nextLiveValues(current: readonly number[], result: unknown): readonly number[] {
  if (!Array.isArray(result) || result.length === 0) return current;
  return result.every((v) => typeof v === 'number') ? (result as number[]) : current;
}
