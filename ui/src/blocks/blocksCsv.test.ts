import { describe, expect, it } from 'vitest';
import { DEFAULT_BLOCKS } from './blocks';
import { blocksFromCsv, blocksToCsv } from './blocksCsv';

describe('block CSV', () => {
  it('writes a header and one unquoted line per block', () => {
    expect(blocksToCsv(DEFAULT_BLOCKS.slice(0, 2))).toBe(
      'name,address,quantity,type,area\nVoltage,2999,3,float32,holding\nCurrent,3005,3,float32,holding',
    );
    expect(blocksToCsv([])).toBe('name,address,quantity,type,area');
  });

  it('reads an export back to the same list, also with CRLF line ends', () => {
    const text = blocksToCsv(DEFAULT_BLOCKS);
    expect(blocksFromCsv(text)).toEqual(DEFAULT_BLOCKS);
    expect(blocksFromCsv(text.replaceAll('\n', '\r\n') + '\r\n')).toEqual(DEFAULT_BLOCKS);
  });

  it('skips lines it cannot use and keeps the others in file order', () => {
    const text = [
      'whatever header',
      ' Flow , 10 , 2 , int32 , input ',
      'short,1,2,uint16',
      'BadAddr,x1,2,uint16,holding',
      'NoQty,5,0,uint16,holding',
      'NegQty,5,-1,uint16,holding',
      '',
      'Odd,0,1,weird,nowhere,extra,fields',
      'Empty address,,3,uint16,coil',
    ].join('\n');
    expect(blocksFromCsv(text)).toEqual([
      { name: 'Flow', address: 10, quantity: 2, type: 'int32', area: 'input' },
      { name: 'Odd', address: 0, quantity: 1, type: 'weird', area: 'nowhere' },
      { name: 'Empty address', address: 0, quantity: 3, type: 'uint16', area: 'coil' },
    ]);
  });

  it.each([
    ['an empty file', ''],
    ['only a header', 'name,address,quantity,type,area\n'],
    ['lines of fewer than five fields', 'h\na,1,2\nb,3,4,uint16\n'],
  ])('gives no blocks for %s', (_, text) => {
    expect(blocksFromCsv(text)).toEqual([]);
  });

  it('shifts the fields of a name with a comma, which the quantity check then rejects', () => {
    const text = blocksToCsv([{ name: 'Pump, north', address: 40, quantity: 2, type: 'uint16', area: 'holding' }]);
    expect(text.split('\n')[1]).toBe('Pump, north,40,2,uint16,holding');
    // address " north" is no number: skipped.
    expect(blocksFromCsv(text)).toEqual([]);
  });
});
