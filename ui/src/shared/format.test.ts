import { describe, expect, it } from 'vitest';
import { formatNumber, hex4 } from './format';
import { integerView, numberOf } from './values';

describe('dec', () => {
  it.each([
    [230.5, 'float32', '230.5'],
    [1.5, 'float32', '1.500'],
    [1.25, 'float32', '1.250'],
    [1234.5, 'float32', '1235'],
    [-1234.5, 'float32', '-1235'], // ties go away from zero on both sides
    [1587329.5, 'float32', '1.587e+6'],
    [0.0000001234, 'float32', '1.234e-7'],
    [0.000001234, 'float32', '0.000001234'], // exponent -6 still fixed
    [9999.5, 'int16', '1.000e+4'], // rounding carries into a new exponent
    [0.1 + 0.2, 'float64', '0.300000000000000'],
    [1587329.5, 'float64', '1587329.50000000'],
    [42, 'float32', '42'],
    [-7, 'int16', '-7'],
    [-0, 'float64', '0'],
    [1e21, 'float64', '1000000000000000000000'],
  ])('%d as %s reads %s', (v, type, text) => {
    expect(formatNumber(v, type, 'dec')).toBe(text);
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
