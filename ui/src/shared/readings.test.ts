import { describe, expect, it } from 'vitest';
import type { ModbusTag } from '../wire';
import { noneRead, readingFor, readingsOf, tagKey } from './readings';

const tag = (t: Partial<ModbusTag>): ModbusTag => ({ name: 'T', address: 0, register_area: 'holding', type: 'uint16', scale: 1, ...t });

describe('poll readings', () => {
  it('pairs each answer with the tag it was read for, with or without words', () => {
    const tags = [tag({ address: 1 }), tag({ address: 2, type: 'float32' })];
    const r = readingsOf(tags, [{ value: { Float64: 5 }, words: [5] }, { Float64: 1.5 }]);
    expect(readingFor(r, tags[0]!)).toEqual({ value: { Float64: 5 }, words: [5] });
    expect(readingFor(r, tags[1]!)).toEqual({ value: { Float64: 1.5 }, words: [] });
    // An answer shorter than the list leaves the rest unread.
    expect(readingFor(readingsOf(tags, [{ Float64: 5 }]), tags[1]!)).toBeUndefined();
  });

  it('tells tags apart by everything that decides what they read, not by their name', () => {
    const base = tag({});
    const same = [tag({ name: 'Other' }), tag({ scale: 1 })];
    const different = [tag({ address: 1 }), tag({ register_area: 'input' }), tag({ type: 'int16' }), tag({ endianness: 'little' }), tag({ unit_id: 2 })];
    for (const t of same) expect(tagKey(t)).toBe(tagKey(base));
    for (const t of different) expect(tagKey(t)).not.toBe(tagKey(base));
  });

  it('counts a read in which no tag has a value as none read', () => {
    const tags = [tag({ address: 1 }), tag({ address: 2 })];
    expect(noneRead(readingsOf(tags, [{ Float64: null }, { value: { Float64: null }, words: [] }]))).toBe(true);
    expect(noneRead(readingsOf(tags, [{ Float64: null }, { value: { UInt64: '1' }, words: [0, 0, 0, 1] }]))).toBe(false);
    expect(noneRead(readingsOf([], []))).toBe(false);
  });
});
