// What a write will put on the wire, told before it is sent: the function (the user may
// pick 06 or 16 for registers, 05 or 15 for coils, as the field's tools offer) and the
// register words the typed value becomes in the tag's word order.
import { valueWords } from '../tags/decode';
import type { WordOrder } from '../blocks/blocks';

export type WriteFunction = 5 | 6 | 15 | 16;

const WIDTH: Record<string, number> = { uint32: 2, int32: 2, float32: 2, uint64: 4, int64: 4, float64: 4 };

/** Registers a value of this type takes. */
export function wordCount(type: string): number {
  return WIDTH[type] ?? 1;
}

/**
 * The functions that can write a value of this type to this area, the one the session
 * uses unless told otherwise first (16 for registers, 5 for a coil).
 */
export function writeFunctions(area: string, type: string): WriteFunction[] {
  if (area === 'coil') return [5, 15];
  if (area !== 'holding') return [];
  return wordCount(type) === 1 ? [16, 6] : [16];
}

export const FUNCTION_NAMES: Record<WriteFunction, string> = {
  5: 'Write Single Coil',
  6: 'Write Single Register',
  15: 'Write Multiple Coils',
  16: 'Write Multiple Registers',
};

export function functionText(f: WriteFunction): string {
  return `${String(f).padStart(2, '0')} ${FUNCTION_NAMES[f]}`;
}

const clamp = (v: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, v));

/**
 * The words the value becomes, as the back end makes them (integers truncate toward zero
 * and saturate), most significant first turned into the device's order; null when the
 * text is not a number.
 */
export function wordsOfValue(text: string, type: string, order: WordOrder, area = 'holding'): number[] | null {
  const t = text.trim().toLowerCase();
  if (area === 'coil' || type === 'bool') {
    if (t === 'true' || t === 'on' || t === '1') return [area === 'coil' ? 0xff00 : 1];
    if (t === 'false' || t === 'off' || t === '0') return [0];
    return null;
  }
  const n = wordCount(type);
  const view = new DataView(new ArrayBuffer(2 * n));
  if (type === 'int64' || type === 'uint64') {
    let big: bigint;
    try {
      big = /^[+-]?\d+$/.test(t) || /^0x[0-9a-f]+$/.test(t) ? BigInt(t.replace(/^\+/, '')) : BigInt(Math.trunc(Number(t)));
    } catch {
      return null;
    }
    if (type === 'uint64') view.setBigUint64(0, big < 0n ? 0n : big > 2n ** 64n - 1n ? 2n ** 64n - 1n : big);
    else view.setBigInt64(0, big < -(2n ** 63n) ? -(2n ** 63n) : big > 2n ** 63n - 1n ? 2n ** 63n - 1n : big);
  } else {
    const v = /^0x[0-9a-f]+$/.test(t) ? parseInt(t.slice(2), 16) : t === '' ? NaN : Number(t);
    if (Number.isNaN(v)) return null;
    if (type === 'float32') view.setFloat32(0, v);
    else if (type === 'float64') view.setFloat64(0, v);
    else if (type === 'int16') view.setInt16(0, clamp(Math.trunc(v), -32768, 32767));
    else if (type === 'int32') view.setInt32(0, clamp(Math.trunc(v), -(2 ** 31), 2 ** 31 - 1));
    else if (type === 'uint32') view.setUint32(0, clamp(Math.trunc(v), 0, 2 ** 32 - 1));
    else view.setUint16(0, clamp(Math.trunc(v), 0, 65535));
  }
  const words = Array.from({ length: n }, (_, i) => view.getUint16(2 * i));
  // Reversing words and swapping bytes each undo themselves: the read's turn is the write's.
  return valueWords(words, n, order);
}

export function wordsLine(words: readonly number[]): string {
  return words.map((w) => `0x${w.toString(16).toUpperCase().padStart(4, '0')}`).join(' ');
}
