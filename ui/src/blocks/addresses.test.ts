import { describe, expect, it } from 'vitest';
import { displayAddress, legacyOffset, readStart } from './addresses';

describe('the Start field', () => {
  it.each([
    // text, area, 1-based, offset or error
    ['2999', 'holding', false, 2999],
    ['43000', 'holding', false, 43000],
    ['65535', 'input', false, 65535],
    ['65536', 'holding', false, 'offsets run 0–65535'],
    ['43000', 'holding', true, 2999],
    ['40001', 'holding', true, 0],
    ['105536', 'holding', true, 65535],
    ['40000', 'holding', true, 'holding addresses run 40001–105536'],
    ['30769', 'input', true, 768],
    ['1', 'coil', true, 0],
    ['65536', 'coil', true, 65535],
    ['0', 'coil', true, 'coil addresses run 1–65536'],
    ['10001', 'discrete', true, 0],
    ['0x7831', 'holding', true, 30769],
    ['0xFFFF', 'discrete', false, 65535],
    ['', 'holding', true, 0],
    ['-1', 'holding', false, '"-1" is no address'],
    ['1.5', 'holding', false, '"1.5" is no address'],
  ])('"%s" in %s, 1-based %s: %s', (text, area, oneBased, want) => {
    const read = readStart(text, area, oneBased);
    expect(read).toEqual(typeof want === 'number' ? { ok: true, offset: want } : { ok: false, error: want });
  });

  it('reads back every offset the page shows, in every area and both numberings', () => {
    for (const area of ['holding', 'input', 'coil', 'discrete']) {
      for (const offset of [0, 1, 2999, 30000, 30769, 40000, 65535]) {
        for (const oneBased of [false, true]) {
          expect(readStart(displayAddress(offset, area, oneBased), area, oneBased)).toEqual({ ok: true, offset });
        }
      }
    }
  });
});

describe('addresses stored before offsets', () => {
  it.each([
    [0, 0],
    [2999, 2999],
    [30000, 30000],
    [30001, 0],
    [30770, 769],
    [40000, 9999],
    [40001, 0],
    [43000, 2999],
    [65535, 25534],
  ])('%d reads offset %d, as the back end read it then', (stored, offset) => {
    expect(legacyOffset(stored)).toBe(offset);
  });
});
