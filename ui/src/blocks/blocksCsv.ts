// The block list as a CSV file: what "CSV↓" writes and "CSV+" reads.
import { formatCount } from '../shared/count';
import { parseFieldNumber } from '../shared/numberText';
import { legacyOffset } from './addresses';
import { BLOCK_AREAS, BLOCK_TYPES, MAX_QUANTITY, normalBlock, SESSION, type RegisterBlock, type WordOrder } from './blocks';

/** Written since addresses are offsets: the second column says so. */
export const BLOCKS_CSV_HEADER = 'name,offset,quantity,type,area,word_order,unit_id';
/** The header of files written before: their addresses are read as legacyOffset says. */
export const LEGACY_BLOCKS_CSV_HEADER = 'name,address,quantity,type,area';
export const BLOCKS_CSV_FILE = 'modbus-blocks.csv';
/** A block list is a few hundred lines: a file past these is a wrong file, refused before it is read whole. */
export const MAX_BLOCKS_CSV_BYTES = 1024 * 1024;
export const MAX_CSV_BLOCKS = 2000;

/** No quoting: a comma inside a name shifts that line's fields on import. */
export function blocksToCsv(blocks: readonly RegisterBlock[]): string {
  const lines = blocks.map((b) =>
    [b.name, b.address, b.quantity, b.type, b.area, b.wordOrder ?? SESSION, b.unitId ?? SESSION].join(','),
  );
  return [BLOCKS_CSV_HEADER, ...lines].join('\n');
}

export type BlocksCsvRead = { ok: true; blocks: RegisterBlock[] } | { ok: false; error: string };

const FIELDS = LEGACY_BLOCKS_CSV_HEADER.split(',').length;

/**
 * The blocks a CSV text describes, in file order, or the first line that cannot be one
 * and why ("Line 3: quantity 70000 is above 65536"); lines count from 1, the header
 * included. The header tells the numbering: "offset" as its second field, the offset
 * on the wire; anything else, a file written before, whose 30001–65535 were 3xxxx and
 * 4xxxx addresses (legacyOffset), and whose fields past the fifth are ignored. Blank
 * lines are passed over; a line needs five fields, the word order and unit id after
 * them may be left out ("session"); fields past the seventh are ignored. Type and area
 * must be ones the editor offers (a file is outside input: what it names is shown and
 * polled), and a coil or discrete block is a "bool" block. An empty address or quantity
 * reads as 0, as in the editor. Carriage returns go with the trimming of each field.
 * More than MAX_CSV_BLOCKS blocks are refused.
 */
export function readBlocksCsv(text: string): BlocksCsvRead {
  const lines = text.split('\n');
  const offsets = lines[0]?.split(',')[1]?.trim() === 'offset';
  const blocks: RegisterBlock[] = [];
  for (let i = 1; i < lines.length; i++) {
    const line = lines[i]!;
    if (line.trim() === '') continue;
    const at = `Line ${i + 1}`;
    const f = line.split(',').map((s) => s.trim());
    if (f.length < FIELDS) return { ok: false, error: `${at}: ${f.length} fields, expected ${FIELDS} (${LEGACY_BLOCKS_CSV_HEADER})` };
    const address = parseFieldNumber(f[1]!);
    const quantity = parseFieldNumber(f[2]!);
    if (address === null) return { ok: false, error: `${at}: address "${f[1]}" is not a number` };
    if (!Number.isInteger(address) || address < 0 || address > 65535) {
      return { ok: false, error: `${at}: address ${f[1]} is outside 0–65535` };
    }
    if (quantity === null) return { ok: false, error: `${at}: quantity "${f[2]}" is not a number` };
    if (!Number.isInteger(quantity) || quantity < 1) return { ok: false, error: `${at}: quantity ${f[2] || 0} is below 1` };
    if (quantity > MAX_QUANTITY) return { ok: false, error: `${at}: quantity ${f[2]} is above ${MAX_QUANTITY}` };
    if (!(BLOCK_TYPES as readonly string[]).includes(f[3]!)) return { ok: false, error: `${at}: type "${f[3]}" is none of ${BLOCK_TYPES.join(', ')}` };
    if (!(BLOCK_AREAS as readonly string[]).includes(f[4]!)) return { ok: false, error: `${at}: area "${f[4]}" is none of ${BLOCK_AREAS.join(', ')}` };
    if (blocks.length === MAX_CSV_BLOCKS) return { ok: false, error: `more than ${formatCount(MAX_CSV_BLOCKS)} blocks` };
    // Files from before have no such columns: whatever stands there is ignored.
    const order = (offsets && f[5]) || SESSION;
    const unit = (offsets && f[6]) || SESSION;
    const block: RegisterBlock = { name: f[0]!, address: offsets ? address : legacyOffset(address), quantity, type: f[3]!, area: f[4]! };
    if (order !== SESSION) block.wordOrder = order as WordOrder;
    if (unit !== SESSION) block.unitId = Number(unit);
    const normal = normalBlock(block);
    if (order !== SESSION && normal.wordOrder === undefined) return { ok: false, error: `${at}: word order "${order}" is none of big, little, swapped, little_swapped, session` };
    if (unit !== SESSION && normal.unitId === undefined) return { ok: false, error: `${at}: unit id "${unit}" is outside 0–255` };
    blocks.push(normal);
  }
  if (blocks.length === 0) return { ok: false, error: 'the file holds no blocks' };
  return { ok: true, blocks };
}
