import { describe, expect, it } from 'vitest';
import { blockFromFields, blockRange, buildTags, DEFAULT_BLOCKS, displayAddress, type RegisterBlock } from './blocks';

const block = (b: Partial<RegisterBlock>): RegisterBlock => ({ name: 'B', address: 0, quantity: 1, type: 'uint16', area: 'holding', ...b });

describe('tag list', () => {
  it('names each tag after its block and register, padded to three digits', () => {
    const tags = buildTags([block({ name: 'Voltage', address: 2999, quantity: 3, type: 'float32' }), block({ name: 'Temp', address: 7 })]);
    expect(tags).toEqual([
      { name: 'Voltage_2999', address: 2999, register_area: 'holding', type: 'float32', scale: 1 },
      { name: 'Voltage_3001', address: 3001, register_area: 'holding', type: 'float32', scale: 1 },
      { name: 'Voltage_3003', address: 3003, register_area: 'holding', type: 'float32', scale: 1 },
      { name: 'Temp_007', address: 7, register_area: 'holding', type: 'uint16', scale: 1 },
    ]);
  });

  it('steps by the registers of the type and sends text blocks as one uint16 per register', () => {
    const tags = buildTags([block({ address: 100, quantity: 2, type: 'float64', area: 'input' }), block({ name: 'S', address: 5, quantity: 3, type: 'string' })]);
    expect(tags.map((t) => [t.name, t.address, t.type, t.register_area])).toEqual([
      ['B_100', 100, 'float64', 'input'],
      ['B_104', 104, 'float64', 'input'],
      ['S_005', 5, 'uint16', 'holding'],
      ['S_006', 6, 'uint16', 'holding'],
      ['S_007', 7, 'uint16', 'holding'],
    ]);
  });

  it('makes 18 tags of the default blocks, and the whole part of a fractional quantity', () => {
    expect(buildTags(DEFAULT_BLOCKS)).toHaveLength(18);
    expect(buildTags([block({ quantity: 2.7 })])).toHaveLength(2);
  });
});

describe('display addresses', () => {
  it.each([
    [2999, 'holding', false, '2999'],
    [2999, 'holding', true, '43000'],
    [0, 'input', true, '30001'],
    [0, 'coil', true, '1'],
    [5, 'discrete', true, '10006'],
    [9, 'mystery', true, '10'],
  ])('%d in %s with 1-based %s shows %s', (a, area, oneBased, text) => {
    expect(displayAddress(a, area, oneBased)).toBe(text);
  });

  it('writes a block range with both ends in the chosen numbering', () => {
    const voltage = DEFAULT_BLOCKS[0]!;
    expect(blockRange(voltage, true)).toBe('43000-43005 · 3x float32 · holding');
    expect(blockRange(voltage, false)).toBe('2999-3004 · 3x float32 · holding');
    expect(blockRange(block({ address: 100, quantity: 2, type: 'float64' }), false)).toBe('100-107 · 2x float64 · holding');
  });
});

describe('editor fields', () => {
  const fields = { name: 'N', start: '10', quantity: '2', type: 'int32', area: 'input' };
  it.each([
    ['a full form', {}, { name: 'N', address: 10, quantity: 2, type: 'int32', area: 'input' }],
    ['an empty start (address 0)', { start: '' }, { name: 'N', address: 0, quantity: 2, type: 'int32', area: 'input' }],
    ['blanks around numbers', { start: ' 7 ', quantity: ' 1 ' }, { name: 'N', address: 7, quantity: 1, type: 'int32', area: 'input' }],
    ['an empty name', { name: '' }, null],
    ['a start that is no number', { start: 'abc' }, null],
    ['quantity 0', { quantity: '0' }, null],
    ['an empty quantity', { quantity: '' }, null],
    ['a quantity past the register space', { quantity: '1e9' }, null],
    ['a hex start', { start: '0x10' }, null],
  ])('%s', (_, patch, expected) => {
    expect(blockFromFields({ ...fields, ...patch })).toEqual(expected);
  });
});
