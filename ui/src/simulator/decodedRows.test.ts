import { describe, expect, it } from 'vitest';
import type { SimDeviceProfile, SimRegisterDef } from '../wire';
import { buildDecodedRows, profileRangeText, wordsToFloat32, wordsToUint64 } from './decodedRows';
import { BUILT_IN_TEMPLATES } from './builtInTemplates';

const def = (name: string, unit: string, drift: number, is_counter = false): SimRegisterDef => ({
  name,
  unit,
  description: '',
  initial: 0,
  min: 0,
  max: 1000,
  drift,
  is_counter,
  counter_rate: is_counter ? 1 : 0,
});
const profile = (base_address: number, registers: SimRegisterDef[]): SimDeviceProfile => ({
  id: 't',
  manufacturer: 'M',
  model: 'T',
  description: '',
  base_address,
  registers,
});
/** A register table holding `words` from `at`. */
const table = (at: number, words: number[]) => {
  const regs = new Array<number>(at).fill(0xdead);
  return [...regs, ...words];
};

describe('decoded rows', () => {
  it('decodes a counter as u64, high word first, with separators and unit', () => {
    const [r] = buildDecodedRows(profile(10, [def('Energy_Import', 'kWh', 0, true)]), table(10, [0, 0, 0x0018, 0x38c1]));
    expect(r).toEqual({
      address: 10,
      count: 4,
      name: 'Energy_Import',
      unit: 'kWh',
      raw: '0000 0000 0018 38C1',
      decimals: [0, 0, 24, 14529],
      decimalsText: '0, 0, 24, 14529',
      type: 'u64 BE',
      decoded: '1,587,393 kWh',
    });
  });

  it('decodes a gauge as float32, high word first, with the decimals its drift calls for', () => {
    const [r] = buildDecodedRows(profile(3, [def('Voltage_L1N', 'V', 0.3)]), table(3, [0x4366, 0x3333]));
    expect(r).toMatchObject({
      address: 3,
      count: 2,
      raw: '4366 3333',
      decimals: [17254, 13107],
      decimalsText: '17254, 13107',
      type: 'f32 BE',
      decoded: '230.2 V',
    });
  });

  it.each<[string, SimRegisterDef, number[], string]>([
    ['a gauge without unit', def('PF', '', 0.003), [0x3f75, 0xc28f], '0.960'],
    ['a gauge at two decimals', def('f', 'Hz', 0.05), [0x4248, 0x0000], '50.00 Hz'],
    ['a negative gauge', def('Q', 'var', 200), [0xc63b, 0x8000], '-12000.0 var'],
    ['the engine example 230.5', def('U', 'V', 0.3), [0x4366, 0x8000], '230.5 V'],
    ['the engine example 1234567.9 (truncated)', def('E', 'kWh', 0, true), [0, 0, 0x0012, 0xd687], '1,234,567 kWh'],
    ['the largest counter, beyond exact doubles', def('E', '', 0, true), [0xffff, 0xffff, 0xffff, 0xffff], '18,446,744,073,709,551,615'],
  ])('%s', (_, d, words, decoded) => {
    expect(buildDecodedRows(profile(0, [d]), words)[0]!.decoded).toBe(decoded);
  });

  it('walks the layout: a gauge, a counter and a gauge from 100 take 100, 102 and 106', () => {
    const p = profile(100, [def('a', '', 1), def('b', '', 0, true), def('c', '', 1)]);
    const words = table(100, [0x3f80, 0, 0, 0, 0, 7, 0x4000, 0]);
    const rows = buildDecodedRows(p, words);
    expect(rows.map((r) => [r.address, r.count, r.decoded])).toEqual([
      [100, 2, '1.0'],
      [102, 4, '7'],
      [106, 2, '2.0'],
    ]);
  });

  it('reads words past the end of the table as 0', () => {
    const p = profile(4, [def('a', 'V', 1), def('b', 'kWh', 0, true)]);
    const rows = buildDecodedRows(p, table(4, [0x4120, 0x0000, 0x0000, 0x0001]));
    expect(rows.map((r) => [r.raw, r.decoded])).toEqual([
      ['4120 0000', '10.0 V'],
      ['0000 0001 0000 0000', '4,294,967,296 kWh'],
    ]);
  });

  it('gives no rows for a template without definitions', () => {
    expect(buildDecodedRows(profile(0, []), [1, 2, 3])).toEqual([]);
  });

  it.each([
    ['pm5560', 'Profile range: 2999-3038 (40 regs)'],
    ['sma-inverter', 'Profile range: 30769-30818 (50 regs)'],
    ['raritan-pdu', 'Profile range: 1-26 (26 regs)'],
  ])('%s spans %s', (id, text) => {
    expect(profileRangeText(BUILT_IN_TEMPLATES.find((t) => t.id === id)!)).toBe(text);
  });
});

describe('word conversions', () => {
  it.each([
    [[0x4366, 0x8000], 230.5],
    [[0xbfc0, 0x0000], -1.5],
    [[0x0000, 0x0000], 0],
    [[0x7f80, 0x0000], Infinity],
  ])('float32 %j is %d', ([hi, lo], v) => {
    expect(wordsToFloat32(hi!, lo!)).toBe(v);
  });

  it.each([
    [[0, 0, 0x0018, 0x38c1], 1587393n],
    [[0x0001, 0, 0, 0], 2n ** 48n],
    [[0xffff, 0xffff, 0xffff, 0xffff], 2n ** 64n - 1n],
  ])('u64 %j is %s', (words, v) => {
    expect(wordsToUint64(words)).toBe(v);
  });
});
