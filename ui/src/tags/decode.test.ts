import { describe, expect, it } from 'vitest';
import { WORD_ORDERS, type WordOrder } from '../blocks/blocks';
import { decodeAs, decodeTable, wordsFrom, type DecodeType } from './decode';
import type { TagRow } from './rows';

// What pymodbus's BinaryPayloadBuilder writes for these values in each (word order,
// byte order): big (Big, Big), little (Little, Big), swapped (Big, Little),
// little_swapped (Little, Little).
const BUILDER: [DecodeType, string, Record<WordOrder, number[]>][] = [
  ['float32', '-1234.568', { big: [0xc49a, 0x522b], little: [0x522b, 0xc49a], swapped: [0x9ac4, 0x2b52], little_swapped: [0x2b52, 0x9ac4] }],
  ['float32', '231.7', { big: [0x4367, 0xb333], little: [0xb333, 0x4367], swapped: [0x6743, 0x33b3], little_swapped: [0x33b3, 0x6743] }],
  ['int32', '-123456789', { big: [0xf8a4, 0x32eb], little: [0x32eb, 0xf8a4], swapped: [0xa4f8, 0xeb32], little_swapped: [0xeb32, 0xa4f8] }],
  ['uint32', '4000000000', { big: [0xee6b, 0x2800], little: [0x2800, 0xee6b], swapped: [0x6bee, 0x0028], little_swapped: [0x0028, 0x6bee] }],
  [
    'int64',
    '-9007199254740993',
    { big: [0xffdf, 0xffff, 0xffff, 0xffff], little: [0xffff, 0xffff, 0xffff, 0xffdf], swapped: [0xdfff, 0xffff, 0xffff, 0xffff], little_swapped: [0xffff, 0xffff, 0xffff, 0xdfff] },
  ],
  ['uint64', '18446744073709551615', { big: [0xffff, 0xffff, 0xffff, 0xffff], little: [0xffff, 0xffff, 0xffff, 0xffff], swapped: [0xffff, 0xffff, 0xffff, 0xffff], little_swapped: [0xffff, 0xffff, 0xffff, 0xffff] }],
  [
    'float64',
    '123456.789',
    { big: [0x40fe, 0x240c, 0x9fbe, 0x76c9], little: [0x76c9, 0x9fbe, 0x240c, 0x40fe], swapped: [0xfe40, 0x0c24, 0xbe9f, 0xc976], little_swapped: [0xc976, 0xbe9f, 0x0c24, 0xfe40] },
  ],
];

describe('decoding words', () => {
  it.each(BUILDER)('reads the builder\'s %s %s in each of its orders', (type, value, layouts) => {
    for (const order of WORD_ORDERS) expect(decodeAs(layouts[order], type, order)).toBe(value);
  });

  it('names the order of a value in one column only', () => {
    const table = decodeTable([0xc49a, 0x522b]);
    const float32 = table.find((l) => l.type === 'float32')!;
    expect(float32.cells[0]).toBe('-1234.568');
    expect(float32.cells.slice(1)).not.toContain('-1234.568');
  });

  it('reads one-register values the same in every order, and leaves wider types empty for too few words', () => {
    const table = decodeTable([0xfffe]);
    expect(table.find((l) => l.type === 'uint16')!.cells).toEqual(['65534', '65534', '65534', '65534']);
    expect(table.find((l) => l.type === 'int16')!.cells).toEqual(['-2', '-2', '-2', '-2']);
    expect(table.find((l) => l.type === 'uint32')!.cells).toEqual([null, null, null, null]);
    expect(decodeTable([1, 2, 3]).find((l) => l.type === 'float64')!.cells).toEqual([null, null, null, null]);
  });

  it('shows what a float cannot be as such', () => {
    expect(decodeAs([0x7fc0, 0], 'float32', 'big')).toBe('NaN');
    expect(decodeAs([0xff80, 0], 'float32', 'big')).toBe('-Infinity');
  });
});

describe('the words of a chosen row', () => {
  const row = (blockIndex: number, registerAddress: number, words: number[], area = 'holding') =>
    ({ blockIndex, registerAddress, words, area }) as unknown as TagRow;

  it('takes the following rows of its block while their registers follow on, up to four words', () => {
    const rows = [row(0, 10, [1]), row(0, 11, [2]), row(0, 12, [3]), row(0, 13, [4]), row(0, 14, [5])];
    expect(wordsFrom(rows, 0)).toEqual([1, 2, 3, 4]);
    expect(wordsFrom(rows, 3)).toEqual([4, 5]);
  });

  it('stops at a gap, another block, a row without words, and for a bit', () => {
    expect(wordsFrom([row(0, 10, [1]), row(0, 12, [2])], 0)).toEqual([1]);
    expect(wordsFrom([row(0, 10, [1]), row(1, 11, [2])], 0)).toEqual([1]);
    expect(wordsFrom([row(0, 10, [1]), row(0, 11, []), row(0, 12, [3])], 0)).toEqual([1]);
    expect(wordsFrom([row(0, 0, [1], 'coil'), row(0, 1, [0], 'coil')], 0)).toEqual([1]);
    expect(wordsFrom([row(0, 0, [0x4367, 0xb333]), row(0, 2, [0x4367, 0xb333])], 0)).toEqual([0x4367, 0xb333, 0x4367, 0xb333]);
    expect(wordsFrom([], 0)).toEqual([]);
  });
});
