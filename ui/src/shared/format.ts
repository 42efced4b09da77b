// How a number becomes the text of a table cell, in the three display formats.
import type { DisplayFormat } from './records';
import { integerView } from './values';

export type { DisplayFormat };

/** What a cell shows for a value the device did not give. */
export const NO_VALUE = '—';

// Types whose hex and bin forms show the full 32 bits of the integer view.
const WIDE_TYPES = new Set(['float64', 'float32', 'int32', 'uint32']);

export function hex4(v: number): string {
  return (integerView(v) & 0xffff).toString(16).toUpperCase().padStart(4, '0');
}

function decimal(v: number, type: string): string {
  if (Number.isInteger(v)) {
    // Plain digits also for integers past 1e21, where String() would switch to exponents.
    return Math.abs(v) < 1e21 ? String(v === 0 ? 0 : v) : BigInt(v).toString();
  }
  // toPrecision rounds ties away from zero and switches to "d.ddde+x" exactly when the
  // exponent is below -6 or at least the number of digits: the rule the table follows.
  return v.toPrecision(type === 'float64' ? 15 : 4);
}

export function formatNumber(v: number, type: string, format: DisplayFormat): string {
  if (format === 'dec') return decimal(v, type);
  const iv = integerView(v);
  const wide = WIDE_TYPES.has(type);
  const bits = wide ? iv >>> 0 : iv & 0xffff;
  if (format === 'hex') return '0x' + bits.toString(16).toUpperCase().padStart(wide ? 8 : 4, '0');
  return bits.toString(2).padStart(wide ? 32 : 16, '0');
}

/** Register words as read: "0x4366 0xB333". */
export function wordsText(words: readonly number[]): string {
  return words.map((w) => '0x' + hex4(w)).join(' ');
}

/** A 64-bit integer kept exact: every digit in dec, its 64-bit two's complement in hex and bin. */
export function formatExact(v: bigint, format: DisplayFormat): string {
  if (format === 'dec') return v.toString();
  const bits = BigInt.asUintN(64, v);
  if (format === 'hex') return '0x' + bits.toString(16).toUpperCase().padStart(16, '0');
  return bits.toString(2).padStart(64, '0');
}

/** A wire response time: "850 µs", "1.25 ms", "12.5 ms", "250 ms". */
export function responseTimeText(us: number): string {
  if (us < 1000) return `${Math.round(us)} µs`;
  const ms = us / 1000;
  return `${ms < 10 ? ms.toFixed(2) : ms < 100 ? ms.toFixed(1) : Math.round(ms)} ms`;
}

/** An age in whole seconds, minutes or hours: "4 s", "2 min 5 s", "3 h 12 min". */
export function ageText(ms: number): string {
  const s = Math.max(0, Math.floor(ms / 1000));
  if (s < 60) return `${s} s`;
  if (s < 3600) return `${Math.floor(s / 60)} min ${s % 60} s`;
  return `${Math.floor(s / 3600)} h ${Math.floor((s % 3600) / 60)} min`;
}
