// The block list as a CSV file: what "CSV↓" writes and "CSV+" reads.
import { parseFieldNumber } from '../shared/numberText';
import { MAX_QUANTITY, type RegisterBlock } from './blocks';

export const BLOCKS_CSV_HEADER = 'name,address,quantity,type,area';
export const BLOCKS_CSV_FILE = 'modbus-blocks.csv';

/** No quoting: a comma inside a name shifts that line's fields on import. */
export function blocksToCsv(blocks: readonly RegisterBlock[]): string {
  const lines = blocks.map((b) => [b.name, b.address, b.quantity, b.type, b.area].join(','));
  return [BLOCKS_CSV_HEADER, ...lines].join('\n');
}

/**
 * The blocks a CSV text describes, in file order. The first line is the header and is
 * not checked; lines with fewer than five fields, or whose address or quantity is no
 * number, or whose quantity is not above 0, are skipped. Type and area are taken as
 * written. Carriage returns go with the trimming of each field.
 */
export function blocksFromCsv(text: string): RegisterBlock[] {
  const lines = text.trim().split('\n').slice(1);
  const blocks: RegisterBlock[] = [];
  for (const line of lines) {
    const f = line.split(',').map((s) => s.trim());
    if (f.length < 5) continue;
    // An empty field reads as 0 here too, as in the editor.
    const address = parseFieldNumber(f[1]!);
    const quantity = parseFieldNumber(f[2]!);
    if (address === null || quantity === null || !(quantity > 0) || quantity > MAX_QUANTITY) continue;
    blocks.push({ name: f[0]!, address, quantity, type: f[3]!, area: f[4]! });
  }
  return blocks;
}
