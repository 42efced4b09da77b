// The decode view's logic: register words as every type would read them in every word
// order, by the back end's own rules (one-register values read the same in every
// order), so the column that shows a plausible value names the device's order.
import { isBitArea, WORD_ORDERS, type WordOrder } from '../blocks/blocks';
import type { TagRow } from './rows';

export const DECODE_TYPES = ['uint16', 'int16', 'uint32', 'int32', 'float32', 'uint64', 'int64', 'float64'] as const;
export type DecodeType = (typeof DECODE_TYPES)[number];

const WIDTH: Record<DecodeType, number> = { uint16: 1, int16: 1, uint32: 2, int32: 2, float32: 2, uint64: 4, int64: 4, float64: 4 };

const swapBytes = (w: number) => ((w & 0xff) << 8) | ((w >> 8) & 0xff);

/** The first n words as the value's words, most significant first, for a device of that order. */
export function valueWords(words: readonly number[], n: number, order: WordOrder): number[] {
  const own = words.slice(0, n);
  if (n === 1) return own;
  const reversed = order === 'little' || order === 'little_swapped' ? own.reverse() : own;
  return order === 'swapped' || order === 'little_swapped' ? reversed.map(swapBytes) : reversed;
}

function shortest(v: number, digits: number): string {
  if (!Number.isFinite(v)) return String(v);
  return String(Number(v.toPrecision(digits)));
}

/** The words read as `type` in `order`; null when there are too few of them. */
export function decodeAs(words: readonly number[], type: DecodeType, order: WordOrder): string | null {
  const n = WIDTH[type];
  if (words.length < n) return null;
  const view = new DataView(new ArrayBuffer(2 * n));
  valueWords(words, n, order).forEach((w, i) => view.setUint16(2 * i, w & 0xffff));
  switch (type) {
    case 'uint16':
      return String(view.getUint16(0));
    case 'int16':
      return String(view.getInt16(0));
    case 'uint32':
      return String(view.getUint32(0));
    case 'int32':
      return String(view.getInt32(0));
    case 'float32':
      // Seven digits tell every float32 apart from its neighbours in the usual range.
      return shortest(view.getFloat32(0), 7);
    case 'uint64':
      return view.getBigUint64(0).toString();
    case 'int64':
      return view.getBigInt64(0).toString();
    case 'float64':
      return String(view.getFloat64(0));
  }
}

export interface DecodeLine {
  type: DecodeType;
  /** One cell per order of WORD_ORDERS; null where the words are too few. */
  cells: (string | null)[];
}

export function decodeTable(words: readonly number[]): DecodeLine[] {
  return DECODE_TYPES.map((type) => ({ type, cells: WORD_ORDERS.map((o) => decodeAs(words, type, o)) }));
}

/**
 * The words of a row and of the rows after it in its block while their registers follow
 * on without a gap, up to four: a uint16 row then shows what its neighbours make as
 * 32- and 64-bit values too. Bit rows give their one bit only.
 */
export function wordsFrom(rows: readonly TagRow[], index: number): number[] {
  const first = rows[index];
  if (!first) return [];
  const words = [...first.words];
  if (isBitArea(first.area)) return words;
  let next = first.registerAddress + first.words.length;
  for (let i = index + 1; i < rows.length && words.length < 4; i++) {
    const row = rows[i]!;
    if (row.blockIndex !== first.blockIndex || row.registerAddress !== next || row.words.length === 0) break;
    words.push(...row.words);
    next += row.words.length;
  }
  return words.slice(0, 4);
}
