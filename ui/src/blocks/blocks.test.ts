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
    // offset, area, convention, shown
    [2999, 'holding', 'offset', '2999'],
    [2999, 'holding', 'prefix', '43000'],
    [30769, 'holding', 'prefix', '430770'],
    [30769, 'holding', 'one-based', 'FC03 30770'],
    [30769, 'input', 'prefix', '330770'],
    [0, 'input', 'one-based', 'FC04 1'],
    [0, 'coil', 'prefix', '00001'],
    [9999, 'coil', 'prefix', '010000'],
    [0, 'discrete', 'prefix', '10001'],
    [5, 'discrete', 'one-based', 'FC02 6'],
    [65535, 'holding', 'prefix', '465536'],
  ] as const)('%d in %s as %s shows %s', (a, area, mode, text) => {
    expect(displayAddress(a, area, mode)).toBe(text);
  });

  it('writes a block range with both ends in the chosen convention, and the offset, order and unit beside it', () => {
    const voltage = DEFAULT_BLOCKS[0]!;
    expect(blockRange(voltage, 'prefix')).toBe('43000-43005 · 3x float32 · holding');
    expect(blockRange(voltage, 'one-based')).toBe('FC03 3000-3005 · 3x float32 · holding');
    expect(blockRange(voltage, 'offset')).toBe('2999-3004 · 3x float32 · holding');
    expect(blockRange(block({ address: 100, quantity: 2, type: 'float64' }), 'offset')).toBe('100-107 · 2x float64 · holding');
    expect(blockRange(block({ address: 0, quantity: 16, type: 'bool', area: 'coil' }), 'prefix')).toBe('00001-00016 · 16x bool · coil');
    expect(blockDetail(voltage, 'prefix')).toBe('offset 2999 · order session · unit session');
    expect(blockDetail(block({ wordOrder: 'little_swapped', unitId: 3 }), 'offset')).toBe('order DC BA · unit 3');
  });
});

describe('editor fields', () => {
  const fields = { name: 'N', start: '10', quantity: '2', type: 'int32', area: 'input', order: 'session', unit: '' };
  it.each([
    ['a full form', {}, 'offset', { name: 'N', address: 10, quantity: 2, type: 'int32', area: 'input' }],
    ['an empty start (offset 0)', { start: '' }, 'offset', { name: 'N', address: 0, quantity: 2, type: 'int32', area: 'input' }],
    ['blanks around numbers', { start: ' 7 ', quantity: ' 1 ' }, 'offset', { name: 'N', address: 7, quantity: 1, type: 'int32', area: 'input' }],
    ['a hex start, an offset in every convention', { start: '0x10' }, 'prefix', { name: 'N', address: 16, quantity: 2, type: 'int32', area: 'input' }],
    ['a prefixed input address', { start: '30011' }, 'prefix', { name: 'N', address: 10, quantity: 2, type: 'int32', area: 'input' }],
    ['an order, a unit and decimals', { order: 'little_swapped', unit: '12', decimals: '2' }, 'offset', { name: 'N', address: 10, quantity: 2, type: 'int32', area: 'input', wordOrder: 'little_swapped', unitId: 12, decimals: 2 }],
    ['a coil area, which makes it bool', { area: 'coil', start: '1' }, 'one-based', { name: 'N', address: 0, quantity: 2, type: 'bool', area: 'coil' }],
    ['an empty name', { name: '' }, 'offset', null],
    ['a start that is no number', { start: 'abc' }, 'offset', null],
    ['a holding address in an input block', { start: '430011' }, 'offset', null],
    ['quantity 0', { quantity: '0' }, 'offset', null],
    ['an empty quantity', { quantity: '' }, 'offset', null],
    ['a quantity past the register space', { quantity: '1e9' }, 'offset', null],
    ['a unit id past 255', { unit: '256' }, 'offset', null],
    ['decimals past 10', { decimals: '11' }, 'offset', null],
  ] as const)('%s', (_, patch, mode, expected) => {
    expect(blockFromFields({ ...fields, ...patch }, mode)).toEqual(expected);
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
