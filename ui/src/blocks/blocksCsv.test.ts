import { describe, expect, it } from 'vitest';
import { DEFAULT_BLOCKS } from './blocks';
import { blocksToCsv, readBlocksCsv } from './blocksCsv';

describe('block CSV', () => {
  it('writes a header and one unquoted line per block', () => {
    expect(blocksToCsv(DEFAULT_BLOCKS.slice(0, 2))).toBe(
      'name,address,quantity,type,area\nVoltage,2999,3,float32,holding\nCurrent,3005,3,float32,holding',
    );
    expect(blocksToCsv([])).toBe('name,address,quantity,type,area');
  });

  it('reads an export back to the same list, also with CRLF line ends', () => {
    const text = blocksToCsv(DEFAULT_BLOCKS);
    expect(readBlocksCsv(text)).toEqual({ ok: true, blocks: DEFAULT_BLOCKS });
    expect(readBlocksCsv(text.replaceAll('\n', '\r\n') + '\r\n')).toEqual({ ok: true, blocks: DEFAULT_BLOCKS });
  });

  it('takes type and area as written, passes over blank lines and ignores extra fields', () => {
    const text = [
      'whatever header',
      ' Flow , 10 , 2 , int32 , input ',
      '',
      'Odd,0,1,weird,nowhere,extra,fields',
      'Empty address,,3,uint16,coil',
    ].join('\n');
    expect(readBlocksCsv(text)).toEqual({
      ok: true,
      blocks: [
        { name: 'Flow', address: 10, quantity: 2, type: 'int32', area: 'input' },
        { name: 'Odd', address: 0, quantity: 1, type: 'weird', area: 'nowhere' },
        { name: 'Empty address', address: 0, quantity: 3, type: 'uint16', area: 'coil' },
      ],
    });
  });

  it.each([
    ['an empty file', '', 'the file holds no blocks'],
    ['only a header', 'name,address,quantity,type,area\n', 'the file holds no blocks'],
    ['a line of four fields', 'h\nA,1,2,uint16,holding\nshort,1,2,uint16', 'Line 3: 4 fields, expected 5 (name,address,quantity,type,area)'],
    ['an address that is no number', 'h\nBadAddr,x1,2,uint16,holding', 'Line 2: address "x1" is not a number'],
    ['an address past the last register', 'h\nA,65536,1,uint16,holding', 'Line 2: address 65536 is outside 0–65535'],
    ['a quantity of 0', 'h\n\nNoQty,5,0,uint16,holding', 'Line 3: quantity 0 is below 1'],
    ['a negative quantity', 'h\nNegQty,5,-1,uint16,holding', 'Line 2: quantity -1 is below 1'],
    ['a quantity too large', 'h\nA,1,2,uint16,holding\nB,1,70000,uint16,holding', 'Line 3: quantity 70000 is above 65536'],
  ])('refuses %s with the line and the reason', (_, text, error) => {
    expect(readBlocksCsv(text)).toEqual({ ok: false, error });
  });

  it('shifts the fields of a name with a comma, which the address check then refuses', () => {
    const text = blocksToCsv([{ name: 'Pump, north', address: 40, quantity: 2, type: 'uint16', area: 'holding' }]);
    expect(text.split('\n')[1]).toBe('Pump, north,40,2,uint16,holding');
    expect(readBlocksCsv(text)).toEqual({ ok: false, error: 'Line 2: address "north" is not a number' });
  });
});
