import { describe, expect, it } from 'vitest';
import { formatNumber, hex4, rawWordsText, scaleDecimals } from './format';
import { integerView, numberOf } from './values';

describe('dec', () => {
  it.each([
    // As many digits as the type holds, and no more.
    [230.5, 'float32', {}, '230.5'],
    [Math.fround(222.1), 'float32', {}, '222.1'],
    [Math.fround(59861.2), 'float32', {}, '59861.2'],
    [1587329.5, 'float32', {}, '1587329.5'],
    [Math.fround(0.0000001234), 'float32', {}, '1.234e-7'],
    [0.1 + 0.2, 'float64', {}, '0.30000000000000004'],
    [42, 'float32', {}, '42'],
    [-7, 'int16', {}, '-7'],
    [-0, 'float64', {}, '0'],
    [1e21, 'float64', {}, '1000000000000000000000'],
    // A scaled integer has the decimals of its scale.
    [2221 * 0.1, 'uint16', { scale: 0.1 }, '222.1'],
    [2220 * 0.1, 'uint16', { scale: 0.1 }, '222'],
    [5 * 0.25, 'int16', { scale: 0.25 }, '1.25'],
    [12 * 10, 'uint32', { scale: 10 }, '120'],
    // Fixed decimals, and grouping.
    [Math.fround(59861.2), 'float32', { decimals: 2 }, '59861.20'],
    [Math.fround(59861.2), 'float32', { decimals: 0, grouping: true }, '59,861'],
    [Math.fround(59861.2), 'float32', { grouping: true }, '59,861.2'],
    [-1234567, 'int32', { grouping: true }, '-1,234,567'],
    [999, 'int32', { grouping: true }, '999'],
  ] as const)('%d as %s with %o reads %s', (v, type, style, text) => {
    expect(formatNumber(v, type, 'dec', style)).toBe(text);
  });

  it('takes a scale\'s decimals from its own digits', () => {
    expect([1, 10, 0.1, 0.01, 0.25, 0.001, 1e-7].map(scaleDecimals)).toEqual([0, 0, 1, 2, 2, 3, 7]);
  });
});

describe('raw words in hex and bin', () => {
  it.each([
    // A float shows its words, not an integer made of it.
    [[0x435e, 0x1999], 'hex', '0x435E1999'],
    [[0xfffe], 'hex', '0xFFFE'],
    [[0, 0, 0x0001, 0xe240], 'hex', '0x000000000001E240'],
    [[0x4366, 0xb333], 'bin', '0100001101100110 1011001100110011'],
    [[5], 'bin', '0000000000000101'],
  ] as const)('%o in %s reads %s', (words, format, text) => {
    expect(rawWordsText(words, format)).toBe(text);
  });
});

describe('hex and bin', () => {
  it.each([
    [-2, 'int16', 'hex', '0xFFFE'],
    [-2, 'int32', 'hex', '0xFFFFFFFE'],
    [-1.5, 'float32', 'hex', '0xFFFFFFFF'],
    [230.5, 'float32', 'hex', '0x000000E6'],
    [70000, 'uint16', 'hex', '0x1170'], // only the low 16 bits for 16-bit types
    [4294967297, 'float64', 'hex', '0x00000001'], // the integer view wraps at 32 bits
    [5, 'uint16', 'bin', '0000000000000101'],
    [-2, 'int16', 'bin', '1111111111111110'],
    [-1, 'int32', 'bin', '1'.repeat(32)],
    [3.9, 'float32', 'bin', '0'.repeat(30) + '11'],
  ])('%d as %s in %s reads %s', (v, type, format, text) => {
    expect(formatNumber(v, type, format as 'hex' | 'bin')).toBe(text);
  });

  it('writes hex in upper case, padded to four digits', () => {
    expect([0, 0xab, 0xbeef, 65535].map(hex4)).toEqual(['0000', '00AB', 'BEEF', 'FFFF']);
  });
});

describe('reading a number out of a value', () => {
  it.each([
    [12.5, 12.5],
    [{ Float64: 230.5 }, 230.5],
    [{ Uint16: 17 }, 17],
    [{ Float32: null }, NaN],
    [{ note: 'x', Int32: -3 }, -3], // the first member that is a number
    [{}, NaN],
    ['7.5', 7.5],
    ['abc', 0],
    ['0', 0],
    [null, NaN],
    [undefined, NaN], // past the end of a shorter list
    [[1], NaN],
    [true, NaN],
  ])('%j gives %d', (element, n) => {
    expect(numberOf(element)).toBe(n);
  });

  it('takes the integer view truncated toward zero, wrapped to 32 bits', () => {
    expect([-1.9, 1.9, 2 ** 31, 2 ** 32 + 5, -1].map(integerView)).toEqual([-1, 1, -(2 ** 31), 5, -1]);
  });
});
