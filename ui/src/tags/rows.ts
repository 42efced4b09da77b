// Table rows from the blocks and the last polled values. The j-th value belongs to the
// j-th tag of the list built from the blocks, whatever the blocks are now: rows of
// blocks edited after connecting show what sits at their position, or nothing.
import { displayAddress, registersPerType, tagCount, tagName, type RegisterBlock } from '../blocks/blocks';
import { formatNumber, hex4, NO_VALUE, type DisplayFormat } from '../shared/format';
import { integerView, numberOf } from '../shared/values';


export interface TagRow {
  /** Stable identity within one block list: the tag's position in the polled list. */
  key: number;
  name: string;
  address: string;
  hex: string;
  type: string;
  value: string;
  /** The number behind a number row's value; absent for text rows and missing values. */
  number?: number;
  blockIndex: number;
  /** What a write to this row needs: the register address and the block's area. */
  registerAddress: number;
  area: string;
}

export interface RowOptions {
  format: DisplayFormat;
  oneBased: boolean;
}

/** Two characters per word, high byte first; trailing NULs removed. */
export function wordsToText(numbers: readonly number[]): string {
  let text = '';
  for (const v of numbers) {
    if (Number.isNaN(v)) continue;
    const iv = integerView(v);
    text += String.fromCharCode((iv >> 8) & 0xff, iv & 0xff);
  }
  return text.replace(/\0+$/, '');
}

export function buildRows(blocks: readonly RegisterBlock[], values: readonly unknown[], options: RowOptions): TagRow[] {
  const rows: TagRow[] = [];
  let base = 0;
  blocks.forEach((block, blockIndex) => {
    const n = tagCount(block);
    if (block.type === 'string') {
      const numbers: number[] = [];
      for (let i = 0; i < n; i++) numbers.push(numberOf(values[base + i]));
      const text = wordsToText(numbers);
      rows.push({
        key: base,
        name: block.name,
        address: displayAddress(block.address, block.area, options.oneBased),
        hex: numbers.map((v) => (Number.isNaN(v) ? '????' : hex4(v))).join(' '),
        type: block.type,
        value: text === '' ? NO_VALUE : text,
        blockIndex,
        registerAddress: block.address,
        area: block.area,
      });
    } else {
      const stride = registersPerType(block.type);
      for (let i = 0; i < n; i++) {
        const address = block.address + i * stride;
        const v = numberOf(values[base + i]);
        const none = Number.isNaN(v);
        rows.push({
          key: base + i,
          name: tagName(block.name, address),
          address: displayAddress(address, block.area, options.oneBased),
          hex: none ? '---' : '0x' + hex4(v),
          type: block.type,
          value: none ? NO_VALUE : formatNumber(v, block.type, options.format),
          ...(none ? {} : { number: v }),
          blockIndex,
          registerAddress: address,
          area: block.area,
        });
      }
    }
    base += n;
  });
  return rows;
}
