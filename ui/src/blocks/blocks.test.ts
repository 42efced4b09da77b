import { describe, expect, it } from 'vitest';
import { blockDetail, blockFromFields, blockRange, buildTags, DEFAULT_BLOCKS, displayAddress, normalBlock, type RegisterBlock } from './blocks';

const block = (b: Partial<RegisterBlock>): RegisterBlock => ({ name: 'B', address: 0, quantity: 1, type: 'uint16', area: 'holding', ...b });

describe('tag list', () => {
  it('names each tag after its block and register, padded to three digits, in the session order', () => {
    const tags = buildTags([block({ name: 'Voltage', address: 2999, quantity: 3, type: 'float32' }), block({ name: 'Temp', address: 7 })], 'little');
    const tag = (name: string, address: number, type: string) => ({ name, address, register_area: 'holding', type, scale: 1, endianness: 'little' });
    expect(tags).toEqual([
      tag('Voltage_2999', 2999, 'float32'),
      tag('Voltage_3001', 3001, 'float32'),
      tag('Voltage_3003', 3003, 'float32'),
      tag('Temp_007', 7, 'uint16'),
    ]);
  });

  it('steps by the registers of the type, one bit per tag in a bit area, and sends text blocks as one uint16 per register', () => {
    const tags = buildTags([
      block({ address: 100, quantity: 2, type: 'float64', area: 'input' }),
      block({ name: 'E', address: 3027, quantity: 2, type: 'uint64' }),
      block({ name: 'U', address: 10, quantity: 2, type: 'uint32' }),
      block({ name: 'S', address: 5, quantity: 3, type: 'string' }),
      // A coil block stored with a register type still reads bits.
      block({ name: 'C', address: 65534, quantity: 2, type: 'float32', area: 'coil' }),
    ]);
    expect(tags.map((t) => [t.name, t.address, t.type, t.register_area])).toEqual([
      ['B_100', 100, 'float64', 'input'],
      ['B_104', 104, 'float64', 'input'],
      ['E_3027', 3027, 'uint64', 'holding'],
      ['E_3031', 3031, 'uint64', 'holding'],
      ['U_010', 10, 'uint32', 'holding'],
      ['U_012', 12, 'uint32', 'holding'],
      ['S_005', 5, 'uint16', 'holding'],
      ['S_006', 6, 'uint16', 'holding'],
      ['S_007', 7, 'uint16', 'holding'],
      ['C_65534', 65534, 'bool', 'coil'],
      ['C_65535', 65535, 'bool', 'coil'],
    ]);
  });

  it("gives a block's own order and unit to its tags, the session's order to the others", () => {
    const [own, session] = buildTags([block({ wordOrder: 'little_swapped', unitId: 7 }), block({ name: 'S', wordOrder: 'session', unitId: null })], 'swapped');
    expect(own).toMatchObject({ endianness: 'little_swapped', unit_id: 7 });
    expect(session).toMatchObject({ endianness: 'swapped' });
    expect(session).not.toHaveProperty('unit_id');
  });

  it('makes 16 tags of the default blocks, the Energy counters as two uint64, and the whole part of a fractional quantity', () => {
    const tags = buildTags(DEFAULT_BLOCKS);
    expect(tags).toHaveLength(16);
    expect(tags.slice(-2).map((t) => [t.name, t.type])).toEqual([
      ['Energy_3027', 'uint64'],
      ['Energy_3031', 'uint64'],
    ]);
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
    [65535, 'holding', true, '105536'],
  ])('%d in %s with 1-based %s shows %s', (a, area, oneBased, text) => {
    expect(displayAddress(a, area, oneBased)).toBe(text);
  });

  it('writes a block range with both ends in the chosen numbering, and the offset, order and unit beside it', () => {
    const voltage = DEFAULT_BLOCKS[0]!;
    expect(blockRange(voltage, true)).toBe('43000-43005 · 3x float32 · holding');
    expect(blockRange(voltage, false)).toBe('2999-3004 · 3x float32 · holding');
    expect(blockRange(block({ address: 100, quantity: 2, type: 'float64' }), false)).toBe('100-107 · 2x float64 · holding');
    expect(blockRange(block({ address: 0, quantity: 16, type: 'bool', area: 'coil' }), true)).toBe('1-16 · 16x bool · coil');
    expect(blockDetail(voltage, true)).toBe('offset 2999 · order session · unit session');
    expect(blockDetail(block({ wordOrder: 'little_swapped', unitId: 3 }), false)).toBe('order DC BA · unit 3');
  });
});

describe('editor fields', () => {
  const fields = { name: 'N', start: '10', quantity: '2', type: 'int32', area: 'input', order: 'session', unit: '' };
  it.each([
    ['a full form', {}, false, { name: 'N', address: 10, quantity: 2, type: 'int32', area: 'input' }],
    ['an empty start (offset 0)', { start: '' }, false, { name: 'N', address: 0, quantity: 2, type: 'int32', area: 'input' }],
    ['blanks around numbers', { start: ' 7 ', quantity: ' 1 ' }, false, { name: 'N', address: 7, quantity: 1, type: 'int32', area: 'input' }],
    ['a hex start, an offset in either numbering', { start: '0x10' }, true, { name: 'N', address: 16, quantity: 2, type: 'int32', area: 'input' }],
    ['a 1-based input address', { start: '30011' }, true, { name: 'N', address: 10, quantity: 2, type: 'int32', area: 'input' }],
    ['an order and a unit', { order: 'little_swapped', unit: '12' }, false, { name: 'N', address: 10, quantity: 2, type: 'int32', area: 'input', wordOrder: 'little_swapped', unitId: 12 }],
    ['a coil area, which makes it bool', { area: 'coil', start: '1' }, true, { name: 'N', address: 0, quantity: 2, type: 'bool', area: 'coil' }],
    ['an empty name', { name: '' }, false, null],
    ['a start that is no number', { start: 'abc' }, false, null],
    ['a 1-based address outside the area', { start: '30000' }, true, null],
    ['quantity 0', { quantity: '0' }, false, null],
    ['an empty quantity', { quantity: '' }, false, null],
    ['a quantity past the register space', { quantity: '1e9' }, false, null],
    ['a unit id past 255', { unit: '256' }, false, null],
  ])('%s', (_, patch, oneBased, expected) => {
    expect(blockFromFields({ ...fields, ...patch }, oneBased)).toEqual(expected);
  });
});

describe('stored blocks', () => {
  it.each([
    ['a coil block stored as float32 becomes bool', block({ type: 'float32', area: 'coil' }), block({ type: 'bool', area: 'coil' })],
    ['a known order and unit stay', block({ wordOrder: 'little', unitId: 0 }), block({ wordOrder: 'little', unitId: 0 })],
    ['an unknown order and a bad unit are the session\'s', block({ wordOrder: 'middle' as never, unitId: 300 }), block({})],
    ['an unknown type in a register area stays for the back end to refuse', block({ type: 'int128' }), block({ type: 'int128' })],
  ])('%s', (_, stored, expected) => {
    expect(normalBlock(stored)).toEqual(expected);
  });
});
