import { describe, expect, it } from 'vitest';
import { buildTags, type RegisterBlock } from '../blocks/blocks';
import { NO_READINGS, readingsOf } from '../shared/readings';
import { buildRows, wordsToText } from './rows';

const dec = { format: 'dec' as const, addressing: 'offset' as const };
const voltage: RegisterBlock = { name: 'Voltage', address: 2999, quantity: 2, type: 'float32', area: 'holding' };
const text: RegisterBlock = { name: 'Label', address: 10, quantity: 2, type: 'string', area: 'input' };
const energy: RegisterBlock = { name: 'Energy', address: 3027, quantity: 2, type: 'uint64', area: 'holding' };
const cells = (rows: ReturnType<typeof buildRows>) => rows.map((r) => [r.name, r.address, r.hex, r.type, r.value]);
/** What the back end answers for a poll of these blocks. */
const polled = (blocks: RegisterBlock[], answer: unknown[], order = 'big') => readingsOf(buildTags(blocks, order), answer);

describe('rows', () => {
  it('shows dashes before the first read and question marks for the words of a text block', () => {
    expect(cells(buildRows([voltage, text], NO_READINGS, dec))).toEqual([
      ['Voltage_2999', '2999', '---', 'float32', '—'],
      ['Voltage_3001', '3001', '---', 'float32', '—'],
      ['Label', '10', '???? ????', 'string', '—'],
    ]);
  });

  it('shows the raw words as read, a text block joining its words, 64-bit integers to the last digit', () => {
    const readings = polled(
      [voltage, text, energy],
      [
        { value: { Float64: 231.6999969482422 }, words: [0x4367, 0xb333] },
        { value: { Float64: null }, words: [] },
        { value: { Float64: 0x4142 }, words: [0x4142] },
        { value: { Float64: 0x4300 }, words: [0x4300] },
        { value: { UInt64: '18446744073709551615' }, words: [0xffff, 0xffff, 0xffff, 0xffff] },
        { value: { UInt64: '9007199254740993' }, words: [0x0020, 0, 0, 1] },
      ],
    );
    const rows = buildRows([voltage, text, energy], readings, dec);
    expect(cells(rows)).toEqual([
      ['Voltage_2999', '2999', '0x4367 0xB333', 'float32', '231.7'],
      ['Voltage_3001', '3001', '---', 'float32', '—'],
      ['Label', '10', '0x4142 0x4300', 'string', 'ABC'],
      ['Energy_3027', '3027', '0xFFFF 0xFFFF 0xFFFF 0xFFFF', 'uint64', '18446744073709551615'],
      ['Energy_3031', '3031', '0x0020 0x0000 0x0000 0x0001', 'uint64', '9007199254740993'],
    ]);
    expect(rows.map((r) => [r.registerAddress, r.area, r.blockIndex])).toEqual([
      [2999, 'holding', 0],
      [3001, 'holding', 0],
      [10, 'input', 1],
      [3027, 'holding', 2],
      [3031, 'holding', 2],
    ]);
    expect(buildRows([energy], readings, { format: 'hex', addressing: 'offset' as const })[0]!.value).toBe('0xFFFFFFFFFFFFFFFF');
  });

  it('shows hex and bin as the registers came for every type, and names, units and descriptions given', () => {
    const named: RegisterBlock = { ...voltage, labels: [{ name: 'U L1', unit: 'V', description: 'Phase voltage' }] };
    const readings = polled([named], [
      { value: { Float64: Math.fround(222.1) }, words: [0x435e, 0x1999] },
      { value: { Float64: -1.5 }, words: [0xbfc0, 0x0000] },
    ]);
    const row = (format: 'dec' | 'hex' | 'bin') => buildRows([named], readings, { ...dec, format });
    expect(row('hex').map((r) => r.value)).toEqual(['0x435E1999', '0xBFC00000']);
    expect(row('bin')[1]!.value).toBe('1011111111000000 0000000000000000');
    expect(row('dec').map((r) => [r.name, r.value, r.unit, r.description, r.tagIndex])).toEqual([
      ['U L1', '222.1', 'V', 'Phase voltage', 0],
      ['Voltage_3001', '-1.5', '', '', 1],
    ]);
  });

  it('shows a block\'s fixed decimals and the thousands grouping', () => {
    const power: RegisterBlock = { name: 'P', address: 0, quantity: 1, type: 'float32', area: 'holding', decimals: 1 };
    const readings = polled([power], [{ value: { Float64: Math.fround(59861.23) }, words: [0x4769, 0xd53b] }]);
    expect(buildRows([power], readings, { ...dec, grouping: true })[0]!.value).toBe('59,861.2');
    expect(buildRows([{ ...power, decimals: undefined }], readings, dec)[0]!.value).toBe('59861.23');
  });

  it('finds values by the tag they were read as: moved blocks keep theirs, changed ones show none', () => {
    const readings = polled([voltage, text], [{ Float64: 230.5 }, { Float64: 1.5 }, { Float64: 0x4142 }, { Float64: 0x4300 }]);
    const moved = buildRows([text, voltage], readings, { format: 'dec', addressing: 'prefix' as const });
    expect(cells(moved).map((c) => c.slice(0, 2).concat(c[4]!))).toEqual([
      ['Label', '30011', 'ABC'],
      ['Voltage_2999', '43000', '230.5'],
      ['Voltage_3001', '43002', '1.5'],
    ]);
    // Retyped, reordered or moved to another unit: not what was read.
    for (const changed of [{ type: 'int32' }, { wordOrder: 'little' as const }, { unitId: 2 }, { area: 'input' }]) {
      expect(buildRows([{ ...voltage, ...changed }], readings, dec).map((r) => r.value)).toEqual(['—', '—']);
    }
    // The session's order is part of what was read.
    expect(buildRows([voltage], readings, { ...dec, wordOrder: 'swapped' }).map((r) => r.value)).toEqual(['—', '—']);
    // A removed first block takes its values with it.
    expect(buildRows([text], readings, dec).map((r) => r.value)).toEqual(['ABC']);
  });

  it('drops only trailing NULs from text and skips words without a value', () => {
    expect(wordsToText([0x4142, NaN, 0x0043, 0, 0])).toBe('AB\u0000C');
    expect(wordsToText([0, 0])).toBe('');
  });
});
