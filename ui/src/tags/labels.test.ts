import { describe, expect, it } from 'vitest';
import { buildTags, storedBlock, type RegisterBlock } from '../blocks/blocks';
import { renameTag } from './labels';

const power: RegisterBlock = { name: 'Power', address: 3011, quantity: 3, type: 'float32', area: 'holding' };
const names = (blocks: readonly RegisterBlock[]) => buildTags(blocks).map((t) => t.name);

describe('renaming a tag', () => {
  it('names one tag, keeps the block\'s defaults for the others, and gives the default back on an empty name', () => {
    const read = renameTag([power], 0, 1, '  P L2 ');
    expect(read).toMatchObject({ ok: true, from: 'Power_3013', to: 'P L2' });
    if (!read.ok) return;
    expect(names(read.blocks)).toEqual(['Power_3011', 'P L2', 'Power_3015']);
    expect(storedBlock(read.blocks[0]!).labels).toEqual([{}, { name: 'P L2' }]);
    const back = renameTag(read.blocks, 0, 1, '');
    expect(back.ok && storedBlock(back.blocks[0]!)).toEqual(power);
    // A block renamed later gives its default names anew.
    expect(names([{ ...power, name: 'Pac' }])).toEqual(['Pac_3011', 'Pac_3013', 'Pac_3015']);
  });

  it.each([
    ['a name another tag has', 'Power_3015', 'another tag is named "Power_3015"'],
    ['a comma, which would split the logger\'s column', 'P,1', 'a name holds no commas, quotes or control characters (it is a CSV column)'],
    ['a name too long', 'x'.repeat(65), 'a name has at most 64 characters'],
  ])('refuses %s', (_, text, error) => {
    expect(renameTag([power], 0, 0, text)).toEqual({ ok: false, error });
  });
});
