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

/** How a block's decimal values read: fixed decimals (null: as the type and scale need), thousands grouping, the scale they were read with. */
export interface NumberStyle {
  decimals?: number | null;
  grouping?: boolean;
  scale?: number;
}

/** Decimals a scale adds to an integer: 0.1 one, 0.25 two, 10 none. */
export function scaleDecimals(scale: number): number {
  if (!Number.isFinite(scale) || Number.isInteger(scale)) return 0;
  const text = String(scale);
  const exp = /e-(\d+)$/.exec(text);
  if (exp) return Math.min(20, Number(exp[1]) + (text.split('e')[0]!.split('.')[1]?.length ?? 0));
  return Math.min(20, text.split('.')[1]?.length ?? 0);
}

function plainInteger(v: number): string {
  // Plain digits also for integers past 1e21, where String() would switch to exponents.
  return Math.abs(v) < 1e21 ? String(v === 0 ? 0 : v) : BigInt(Math.round(v)).toString();
}

/** "1.500" → "1.5", "1.230e-7" → "1.23e-7"; whole numbers keep their zeros. */
function trimZeros(t: string): string {
  const [mantissa, exponent] = t.split('e');
  const trimmed = mantissa!.includes('.') ? mantissa!.replace(/\.?0+$/, '') : mantissa!;
  return exponent === undefined ? trimmed : `${trimmed}e${exponent}`;
}

function decimal(v: number, type: string, style: NumberStyle): string {
  if (Math.abs(v) >= 1e21) return plainInteger(v);
  if (typeof style.decimals === 'number') return (v === 0 ? 0 : v).toFixed(style.decimals);
  if (type === 'float32') return shortestFloat32(v);
  if (type === 'float64') return Number.isInteger(v) ? plainInteger(v) : String(v);
  // An integer type: exact at scale 1, otherwise as many decimals as the scale has.
  const places = scaleDecimals(style.scale ?? 1);
  return Number.isInteger(v) && places === 0 ? plainInteger(v) : trimZeros(v.toFixed(places));
}

/**
 * The fewest digits that read back as the same 32-bit float: 222.1 for the float
 * nearest 222.1 (222.100006…), 1587329.5 where all eight digits are the value's.
 */
function shortestFloat32(v: number): string {
  if (Number.isInteger(v)) return plainInteger(v);
  const f = Math.fround(v);
  for (let p = 1; p < 9; p++) {
    const t = v.toPrecision(p);
    if (Math.fround(Number(t)) === f) return trimZeros(t);
  }
  return trimZeros(v.toPrecision(9));
}

/** "59861.2" → "59,861.2"; exponent forms stay as they are. */
export function groupThousands(text: string): string {
  if (text.includes('e')) return text;
  const [whole, fraction] = text.split('.');
  const grouped = whole!.replace(/\B(?=(\d{3})+(?!\d))/g, ',');
  return fraction === undefined ? grouped : `${grouped}.${fraction}`;
}

export function formatNumber(v: number, type: string, format: DisplayFormat, style: NumberStyle = {}): string {
  if (format === 'dec') {
    const text = decimal(v, type, style);
    return style.grouping ? groupThousands(text) : text;
  }
  const iv = integerView(v);
  const wide = WIDE_TYPES.has(type);
  const bits = wide ? iv >>> 0 : iv & 0xffff;
  if (format === 'hex') return '0x' + bits.toString(16).toUpperCase().padStart(wide ? 8 : 4, '0');
  return bits.toString(2).padStart(wide ? 32 : 16, '0');
}

/**
 * A value's registers as they came, for the hex and bin formats: a float shows its
 * words, not an integer made of it. Hex is one number of all the words in the order
 * read ("0x4366B333"); bin the words' bits, a space between words.
 */
export function rawWordsText(words: readonly number[], format: 'hex' | 'bin'): string {
  if (format === 'hex') return '0x' + words.map(hex4).join('');
  return words.map((w) => (integerView(w) & 0xffff).toString(2).padStart(16, '0')).join(' ');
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
