import { describe, expect, it } from 'vitest';
import { csvNumber } from './csvNumber';

describe('numbers in CSV', () => {
  it.each([
    [Math.fround(230.5), 'float32', 1, '230.5'],
    [Math.fround(222.1), 'float32', 1, '222.1'],
    [Math.fround(0.1), 'float32', 1, '0.1'],
    [Math.fround(16777217), 'float32', 1, '16777216'],
    [Math.fround(1.2345678), 'float32', 1, '1.2345678'], // needs eight digits to read back
    [Math.fround(222.1) * 10, 'float32', 10, '2221'],
    [234 * 0.1, 'uint16', 0.1, '23.4'],
    [65535, 'uint16', 1, '65535'],
    [0.1 + 0.2, 'float64', 1, '0.30000000000000004'], // what a float64 holds
    [NaN, 'float32', 1, 'NaN'],
  ] as const)('%s as %s at scale %s is %s', (n, type, scale, text) => {
    expect(csvNumber(n, type, scale)).toBe(text);
  });

  it('reads every float32 text back as the same float32', () => {
    for (const n of [3.4028234663852886e38, 1.401298464324817e-45, -0.0001234, 59861.2, 1e-7]) {
      const f = Math.fround(n);
      expect(Math.fround(Number(csvNumber(f, 'float32')))).toBe(f);
    }
  });
});
