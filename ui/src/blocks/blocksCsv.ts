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

export type BlocksCsvRead = { ok: true; blocks: RegisterBlock[] } | { ok: false; error: string };

const FIELDS = BLOCKS_CSV_HEADER.split(',').length;

/**
 * The blocks a CSV text describes, in file order, or the first line that cannot be one
 * and why ("Line 3: quantity 70000 is above 65536"); lines count from 1, the header
 * included. The first line is the header and is not checked; blank lines are passed
 * over; fields past the fifth are ignored. Type and area are taken as written, as older
 * files hold them. An empty address or quantity reads as 0, as in the editor.
 * Carriage returns go with the trimming of each field.
 */
export function readBlocksCsv(text: string): BlocksCsvRead {
  const lines = text.split('\n');
  const blocks: RegisterBlock[] = [];
  for (let i = 1; i < lines.length; i++) {
    const line = lines[i]!;
    if (line.trim() === '') continue;
    const at = `Line ${i + 1}`;
    const f = line.split(',').map((s) => s.trim());
    if (f.length < FIELDS) return { ok: false, error: `${at}: ${f.length} fields, expected ${FIELDS} (${BLOCKS_CSV_HEADER})` };
    const address = parseFieldNumber(f[1]!);
    const quantity = parseFieldNumber(f[2]!);
    if (address === null) return { ok: false, error: `${at}: address "${f[1]}" is not a number` };
    if (!Number.isInteger(address) || address < 0 || address > 65535) {
      return { ok: false, error: `${at}: address ${f[1]} is outside 0–65535` };
    }
    if (quantity === null) return { ok: false, error: `${at}: quantity "${f[2]}" is not a number` };
    if (!Number.isInteger(quantity) || quantity < 1) return { ok: false, error: `${at}: quantity ${f[2] || 0} is below 1` };
    if (quantity > MAX_QUANTITY) return { ok: false, error: `${at}: quantity ${f[2]} is above ${MAX_QUANTITY}` };
    blocks.push({ name: f[0]!, address, quantity, type: f[3]!, area: f[4]! });
  }
  if (blocks.length === 0) return { ok: false, error: 'the file holds no blocks' };
  return { ok: true, blocks };
}
