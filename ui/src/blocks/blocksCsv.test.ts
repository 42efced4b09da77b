import { describe, expect, it } from 'vitest';
import { DEFAULT_BLOCKS } from './blocks';
import { blocksToCsv, readBlocksCsv } from './blocksCsv';

describe('block CSV', () => {
  it('writes a header and one unquoted line per block', () => {
    expect(blocksToCsv(DEFAULT_BLOCKS.slice(0, 2))).toBe(
      'name,offset,quantity,type,area,word_order,unit_id\nVoltage,2999,3,float32,holding,session,session\nCurrent,3005,3,float32,holding,session,session',
    );
    expect(blocksToCsv([])).toBe('name,offset,quantity,type,area,word_order,unit_id');
  });

  it('reads an export back to the same list, offsets above 30000, orders and units too, also with CRLF line ends', () => {
    const blocks = [
      ...DEFAULT_BLOCKS,
      { name: 'Inverter', address: 30769, quantity: 2, type: 'int64', area: 'input', wordOrder: 'little_swapped' as const, unitId: 3 },
      { name: 'SunSpec', address: 40000, quantity: 1, type: 'uint32', area: 'holding', unitId: 0 },
    ];
    const text = blocksToCsv(blocks);
    expect(text.split('\n').at(-2)).toBe('Inverter,30769,2,int64,input,little_swapped,3');
    expect(readBlocksCsv(text)).toEqual({ ok: true, blocks });
    expect(readBlocksCsv(text.replaceAll('\n', '\r\n') + '\r\n')).toEqual({ ok: true, blocks });
  });

  it('reads a file written before offsets at the registers it read then, blank lines passed over, extra fields ignored', () => {
    const text = [
      'whatever header',
      ' Flow , 10 , 2 , int32 , input ',
      '',
      'Odd,0,1,uint16,holding,extra,fields',
      'Empty address,,3,uint16,coil',
      'Four,43000,1,uint16,holding',
      'Three,30001,1,uint16,input',
    ].join('\n');
    expect(readBlocksCsv(text)).toEqual({
      ok: true,
      blocks: [
        { name: 'Flow', address: 10, quantity: 2, type: 'int32', area: 'input' },
        { name: 'Odd', address: 0, quantity: 1, type: 'uint16', area: 'holding' },
        { name: 'Empty address', address: 0, quantity: 3, type: 'bool', area: 'coil' },
        { name: 'Four', address: 2999, quantity: 1, type: 'uint16', area: 'holding' },
        { name: 'Three', address: 0, quantity: 1, type: 'uint16', area: 'input' },
      ],
    });
  });

  it.each([
    ['an empty file', '', 'the file holds no blocks'],
    ['only a header', 'name,address,quantity,type,area\n', 'the file holds no blocks'],
    ['a line of four fields', 'h\nA,1,2,uint16,holding\nshort,1,2,uint16', 'Line 3: 4 fields, expected 5 (name,address,quantity,type,area)'],
    ['an address that is no number', 'h\nBadAddr,x1,2,uint16,holding', 'Line 2: address "x1" is not a number'],
    ['an address past the last register', 'h\nA,65536,1,uint16,holding', 'Line 2: address 65536 is outside 0–65535'],
    ['an unknown word order', 'name,offset\nA,1,1,uint32,holding,middle', 'Line 2: word order "middle" is none of big, little, swapped, little_swapped, session'],
    ['a unit id past 255', 'name,offset\nA,1,1,uint32,holding,big,256', 'Line 2: unit id "256" is outside 0–255'],
    ['a quantity of 0', 'h\n\nNoQty,5,0,uint16,holding', 'Line 3: quantity 0 is below 1'],
    ['a negative quantity', 'h\nNegQty,5,-1,uint16,holding', 'Line 2: quantity -1 is below 1'],
    ['a quantity too large', 'h\nA,1,2,uint16,holding\nB,1,70000,uint16,holding', 'Line 3: quantity 70000 is above 65536'],
    ['a type the editor does not offer', 'h\nA,1,2,<img src=x onerror=alert(1)>,holding', 'Line 2: type "<img src=x onerror=alert(1)>" is none of uint16, int16, uint32, int32, float32, uint64, int64, float64, string, bool'],
    ['an area the editor does not offer', 'h\nA,1,2,uint16,nowhere', 'Line 2: area "nowhere" is none of holding, input, coil, discrete'],
    ['more blocks than a list holds', ['h', ...Array.from({ length: 2001 }, (_, i) => `B${i},${i},1,uint16,holding`)].join('\n'), 'more than 2,000 blocks'],
  ])('refuses %s with the line and the reason', (_, text, error) => {
    expect(readBlocksCsv(text)).toEqual({ ok: false, error });
  });

  it('shifts the fields of a name with a comma, which the address check then refuses', () => {
    const text = blocksToCsv([{ name: 'Pump, north', address: 40, quantity: 2, type: 'uint16', area: 'holding' }]);
    expect(text.split('\n')[1]).toBe('Pump, north,40,2,uint16,holding,session,session');
    expect(readBlocksCsv(text)).toEqual({ ok: false, error: 'Line 2: address "north" is not a number' });
  });
});
