import { describe, expect, it } from 'vitest';
import { ADDRESS_MODES, displayAddress, legacyOffset, modeOfOneBased, readAddress, readStart, type AddressMode } from './addresses';

describe('the Start field', () => {
  it.each([
    // text, block area, convention shown, offset or error
    ['2999', 'holding', 'offset', 2999],
    ['43000', 'holding', 'offset', 43000],
    ['65536', 'holding', 'offset', '"65536": offsets run 0–65535'],
    ['30770', 'holding', 'one-based', 30769],
    ['30770', 'input', 'prefix', 769], // five digits in the prefix convention: 3xxxx
    ['43000', 'holding', 'prefix', 2999],
    // Every form is read whatever is shown.
    ['430770', 'holding', 'offset', 30769],
    ['430770', 'holding', 'one-based', 30769],
    ['FC03 30770', 'holding', 'offset', 30769],
    ['fc3:30770', 'holding', 'prefix', 30769],
    ['FC04 1', 'input', 'offset', 0],
    ['0x7831', 'holding', 'one-based', 30769],
    ['000001', 'coil', 'offset', 0],
    ['100001', 'discrete', 'offset', 0],
    ['465536', 'holding', 'offset', 65535],
    ['', 'holding', 'prefix', 0],
    // Refusals name what was read and how to write it.
    ['430770', 'input', 'offset', '430770 is a holding address; choose Area holding or another address'],
    ['330770', 'holding', 'offset', '330770 is an input address; choose Area input or another address'],
    ['FC01 5', 'holding', 'offset', 'FC01 5 is a coil address; choose Area coil or another address'],
    ['400000', 'holding', 'offset', '"400000": holding numbers run 1–65536 (FC03)'],
    ['0', 'coil', 'one-based', '"0": coil numbers run 1–65536 (FC01)'],
    ['530770', 'holding', 'offset', '"530770" starts with 5: area prefixes are 0 coil, 1 discrete, 3 input, 4 holding'],
    ['-1', 'holding', 'offset', '"-1" is no address: write an offset (30769), FC03 30770 or 430770'],
    ['FC05 3', 'coil', 'offset', '"FC05 3": reads are FC01 coils, FC02 discrete inputs, FC03 holding, FC04 input registers'],
    ['0x10000', 'holding', 'offset', '"0x10000": offsets run 0–65535 (0x0000–0xFFFF)'],
  ] as const)('"%s" in a %s block, shown as %s: %s', (text, area, mode, want) => {
    const read = readStart(text, area, mode);
    if (typeof want === 'number') expect(read).toMatchObject({ ok: true, offset: want });
    else expect(read).toEqual({ ok: false, error: want });
  });

  it('says which form it read', () => {
    expect(readStart('430770', 'holding', 'offset')).toEqual({ ok: true, offset: 30769, said: '430770 → holding offset 30769' });
    expect(readStart('FC03 30770', 'holding', 'offset')).toMatchObject({ said: 'FC03 30770 → holding offset 30769' });
  });

  it('reads back every address the page shows, in every area and convention', () => {
    for (const area of ['holding', 'input', 'coil', 'discrete']) {
      for (const offset of [0, 1, 2999, 9998, 9999, 30000, 30769, 40000, 65535]) {
        for (const mode of ADDRESS_MODES) {
          expect(readStart(displayAddress(offset, area, mode), area, mode)).toMatchObject({ ok: true, offset });
        }
      }
    }
  });

  it('names the area of an address that carries one, for a register map without an area column', () => {
    expect(readAddress('330770', 'holding', 'offset')).toMatchObject({ ok: true, offset: 30769, area: 'input' });
    expect(readAddress('FC02 7', 'holding', 'offset')).toMatchObject({ ok: true, offset: 6, area: 'discrete' });
    expect(readAddress('30769', 'holding', 'offset')).toEqual({ ok: true, offset: 30769, form: 'offset' });
  });
});

describe('the older "1-based addr" option', () => {
  it('becomes the prefix convention, which shows the small addresses it showed', () => {
    const mode: AddressMode = modeOfOneBased(true);
    expect([mode, modeOfOneBased(false)]).toEqual(['prefix', 'offset']);
    expect(displayAddress(2999, 'holding', mode)).toBe('43000');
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
