import { describe, expect, it } from 'vitest';
import type { RegisterBlock } from '../blocks/blocks';
import { buildRows, wordsToText } from './rows';

const dec = { format: 'dec' as const, oneBased: false };
const voltage: RegisterBlock = { name: 'Voltage', address: 2999, quantity: 2, type: 'float32', area: 'holding' };
const text: RegisterBlock = { name: 'Label', address: 10, quantity: 2, type: 'string', area: 'input' };
const cells = (rows: ReturnType<typeof buildRows>) => rows.map((r) => [r.name, r.address, r.hex, r.type, r.value]);

describe('rows', () => {
  it('shows dashes before the first read and question marks for the words of a text block', () => {
    expect(cells(buildRows([voltage, text], [], dec))).toEqual([
      ['Voltage_2999', '2999', '---', 'float32', '—'],
      ['Voltage_3001', '3001', '---', 'float32', '—'],
      ['Label', '10', '???? ????', 'string', '—'],
    ]);
  });

  it('takes values by position in the polled list, a text block joining its words', () => {
    const values = [{ Float64: 230.5 }, { Float32: null }, { Float64: 0x4142 }, { Float64: 0x4300 }];
    const rows = buildRows([voltage, text], values, dec);
    expect(cells(rows)).toEqual([
      ['Voltage_2999', '2999', '0x00E6', 'float32', '230.5'],
      ['Voltage_3001', '3001', '---', 'float32', '—'],
      ['Label', '10', '4142 4300', 'string', 'ABC'],
    ]);
    expect(rows.map((r) => [r.registerAddress, r.area, r.blockIndex])).toEqual([
      [2999, 'holding', 0],
      [3001, 'holding', 0],
      [10, 'input', 1],
    ]);
  });

  it('shows the old list at the positions of edited blocks, nothing past its end', () => {
    const moved = [text, voltage];
    const rows = buildRows(moved, [{ Float64: 230.5 }, { Float64: 1.5 }, { Float64: 7 }], { format: 'hex', oneBased: true });
    expect(cells(rows)).toEqual([
      ['Label', '30011', '00E6 0001', 'string', '\u0000æ\u0000\u0001'],
      ['Voltage_2999', '43000', '0x0007', 'float32', '0x00000007'],
      ['Voltage_3001', '43002', '---', 'float32', '—'],
    ]);
  });

  it('drops only trailing NULs from text and skips words without a value', () => {
    expect(wordsToText([0x4142, NaN, 0x0043, 0, 0])).toBe('AB\u0000C');
    expect(wordsToText([0, 0])).toBe('');
  });
});
