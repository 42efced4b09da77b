// Register maps as vendors print them: a CSV of one row per value (name, address, type,
// word order, scale, unit, description), read into blocks, and written back the same way.
import { readAddress, type AddressMode, displayAddress } from '../blocks/addresses';
import { BLOCK_AREAS, blockStride, buildTags, isBitArea, SESSION, type RegisterBlock, type TagLabel, type WordOrder } from '../blocks/blocks';

export type Column = 'name' | 'address' | 'type' | 'order' | 'scale' | 'unit' | 'description' | 'area';

// Header spellings, compared without case, blanks or punctuation.
const SPELLINGS: Readonly<Record<Column, readonly string[]>> = {
  name: ['name', 'tag', 'tagname', 'signal', 'parameter', 'point', 'variable', 'registername', 'label'],
  address: ['address', 'register', 'addr', 'offset', 'registeraddress', 'modbusaddress', 'startaddress', 'reg'],
  type: ['type', 'datatype', 'format', 'valuetype', 'dtype'],
  order: ['wordorder', 'byteorder', 'order', 'endianness', 'endian', 'swap'],
  scale: ['scale', 'gain', 'multiplier', 'factor', 'scalefactor', 'scaling'],
  unit: ['unit', 'units', 'uom', 'engineeringunit', 'eu'],
  description: ['description', 'desc', 'comment', 'remarks', 'notes', 'text'],
  area: ['area', 'registertype', 'table', 'function', 'fc', 'objecttype'],
};

const TYPE_SPELLINGS: Readonly<Record<string, string>> = {
  uint16: 'uint16', u16: 'uint16', word: 'uint16', unsigned16: 'uint16', uint: 'uint16', ushort: 'uint16',
  int16: 'int16', s16: 'int16', i16: 'int16', int: 'int16', short: 'int16', signed16: 'int16',
  uint32: 'uint32', u32: 'uint32', udint: 'uint32', dword: 'uint32', unsigned32: 'uint32', ulong: 'uint32',
  int32: 'int32', s32: 'int32', i32: 'int32', dint: 'int32', long: 'int32', signed32: 'int32',
  float32: 'float32', float: 'float32', f32: 'float32', real: 'float32', ieee754: 'float32', single: 'float32',
  float64: 'float64', double: 'float64', f64: 'float64', lreal: 'float64',
  uint64: 'uint64', u64: 'uint64', ulint: 'uint64', int64: 'int64', s64: 'int64', i64: 'int64', lint: 'int64',
  bool: 'bool', bit: 'bool', boolean: 'bool', coil: 'bool',
};

const ORDER_SPELLINGS: Readonly<Record<string, WordOrder | 'session'>> = {
  '': SESSION, session: SESSION, default: SESSION,
  abcd: 'big', big: 'big', bigendian: 'big', highwordfirst: 'big', msw: 'big', be: 'big',
  cdab: 'little', little: 'little', littleendian: 'little', wordswap: 'little', lowwordfirst: 'little', lsw: 'little', le: 'little', swappedwords: 'little',
  badc: 'swapped', swapped: 'swapped', byteswap: 'swapped',
  dcba: 'little_swapped', littleswapped: 'little_swapped', bytewordswap: 'little_swapped',
};

const AREA_SPELLINGS: Readonly<Record<string, string>> = {
  holding: 'holding', holdingregister: 'holding', holdingregisters: 'holding', hr: 'holding', fc03: 'holding', fc3: 'holding', '3': 'holding', '4x': 'holding',
  input: 'input', inputregister: 'input', inputregisters: 'input', ir: 'input', fc04: 'input', fc4: 'input', '4': 'input', '3x': 'input',
  coil: 'coil', coils: 'coil', fc01: 'coil', fc1: 'coil', '1': 'coil', '0x': 'coil',
  discrete: 'discrete', discreteinput: 'discrete', discreteinputs: 'discrete', di: 'discrete', fc02: 'discrete', fc2: 'discrete', '2': 'discrete', '1x': 'discrete',
};

const squash = (s: string) => s.toLowerCase().replace(/[^a-z0-9]/g, '');
/** A spelling the table itself holds: "constructor" or "__proto__" in a file names nothing. */
const spelling = <T>(table: Readonly<Record<string, T>>, key: string): T | undefined => (Object.hasOwn(table, key) ? table[key] : undefined);

/** One line's fields; quoted fields may hold the separator and doubled quotes. */
export function splitLine(line: string, separator: string): string[] {
  const fields: string[] = [];
  let field = '';
  let quoted = false;
  for (let i = 0; i < line.length; i++) {
    const c = line[i]!;
    if (quoted) {
      if (c === '"' && line[i + 1] === '"') (field += '"'), i++;
      else if (c === '"') quoted = false;
      else field += c;
    } else if (c === '"' && field.trim() === '') (field = ''), (quoted = true);
    else if (c === separator) fields.push(field.trim()), (field = '');
    else field += c;
  }
  fields.push(field.trim());
  return fields;
}

/** The separator a header uses: the most frequent of ; , and tab outside quotes. */
function separatorOf(header: string): string {
  const outside = header.replace(/"[^"]*"/g, '');
  const counts = [';', ',', '\t'].map((s) => [s, outside.split(s).length] as const);
  return counts.reduce((a, b) => (b[1] > a[1] ? b : a))[0];
}

export interface MapRow {
  line: number;
  name: string;
  offset: number;
  area: string;
  type: string;
  order: WordOrder | 'session';
  scale: number;
  unit: string;
  description: string;
  /** How the address was read: "430770 → holding offset 30769". */
  read: string;
}

export interface MapRefusal {
  line: number;
  reason: string;
}

export interface MapRead {
  /** An error of the whole file (no header with a name and an address column). */
  error?: string;
  rows: MapRow[];
  refused: MapRefusal[];
  /** How plain numbers in the address column were read. */
  plain: AddressMode;
}

export const MAX_MAP_ROWS = 5000;
/** A map is a few thousand lines: a larger file is a wrong file, refused before it is read whole. */
export const MAX_MAP_BYTES = 4 * 1024 * 1024;

/**
 * A guess at what plain numbers mean: five or six digits starting with an area digit
 * on every row that has one is the prefix form (40001), else an offset.
 */
function guessPlain(addresses: readonly string[]): AddressMode {
  const plain = addresses.filter((a) => /^\d+$/.test(a));
  if (plain.length > 0 && plain.every((a) => /^[0134]\d{4,5}$/.test(a))) return 'prefix';
  return 'offset';
}

/** The rows of a map, each read or refused with its line (from 1, the header's too) and why. */
export function readRegisterMap(text: string, plainAs?: AddressMode): MapRead {
  const lines = text.replace(/^\uFEFF/, '').split(/\r?\n/);
  const headerAt = lines.findIndex((l) => l.trim() !== '');
  const none = { rows: [], refused: [], plain: plainAs ?? 'offset' } as MapRead;
  if (headerAt < 0) return { ...none, error: 'the file is empty' };
  const separator = separatorOf(lines[headerAt]!);
  const header = splitLine(lines[headerAt]!, separator).map(squash);
  const at: Partial<Record<Column, number>> = {};
  for (const column of Object.keys(SPELLINGS) as Column[]) {
    const i = header.findIndex((h) => SPELLINGS[column].includes(h));
    if (i >= 0) at[column] = i;
  }
  if (at.name === undefined || at.address === undefined) {
    return { ...none, error: `line ${headerAt + 1} names no ${at.name === undefined ? 'name' : 'address'} column (a header row such as "Name;Address;Data Type;Unit")` };
  }
  const body = lines.slice(headerAt + 1).map((l, i) => ({ line: headerAt + 2 + i, f: splitLine(l, separator) })).filter((r) => r.f.some((x) => x !== ''));
  const get = (f: string[], c: Column) => (at[c] === undefined ? '' : f[at[c]!] ?? '');
  // A column headed "offset" holds offsets, whatever their digits look like.
  const plain = plainAs ?? (header[at.address] === 'offset' ? 'offset' : guessPlain(body.map((r) => get(r.f, 'address'))));
  const rows: MapRow[] = [];
  const refused: MapRefusal[] = [];
  for (const { line, f } of body) {
    const refuse = (reason: string) => refused.push({ line, reason });
    if (rows.length === MAX_MAP_ROWS) {
      refuse(`more than ${MAX_MAP_ROWS} rows; the rest are not read`);
      break;
    }
    const name = get(f, 'name');
    if (name === '') {
      refuse('no name');
      continue;
    }
    const areaText = get(f, 'area');
    const areaOwn = areaText === '' ? undefined : spelling(AREA_SPELLINGS, squash(areaText)) ?? spelling(AREA_SPELLINGS, areaText.toLowerCase());
    if (areaText !== '' && !areaOwn) {
      refuse(`area "${areaText}" is none of ${BLOCK_AREAS.join(', ')}`);
      continue;
    }
    const addressText = get(f, 'address');
    const address = readAddress(addressText, areaOwn ?? 'holding', plain);
    if (!address.ok) {
      refuse(address.error);
      continue;
    }
    if (areaOwn && address.area && address.area !== areaOwn) {
      refuse(`address ${addressText} is a ${address.area} address, the area column says ${areaOwn}`);
      continue;
    }
    const area = areaOwn ?? address.area ?? 'holding';
    const typeText = get(f, 'type');
    const type = typeText === '' ? (isBitArea(area) ? 'bool' : 'uint16') : spelling(TYPE_SPELLINGS, squash(typeText));
    if (!type) {
      refuse(`type "${typeText}" is none of uint16, int16, uint32, int32, float32, uint64, int64, float64, bool`);
      continue;
    }
    if (isBitArea(area) !== (type === 'bool')) {
      refuse(isBitArea(area) ? `a ${area} holds bits, not ${type}` : `bool is for coils and discrete inputs, not ${area} registers`);
      continue;
    }
    const orderText = get(f, 'order');
    const order = spelling(ORDER_SPELLINGS, squash(orderText));
    if (order === undefined) {
      refuse(`word order "${orderText}" is none of AB CD, CD AB, BA DC, DC BA`);
      continue;
    }
    const scaleText = get(f, 'scale').replace(',', '.');
    const scale = scaleText === '' ? 1 : Number(scaleText);
    if (!Number.isFinite(scale) || scale === 0) {
      refuse(`scale "${get(f, 'scale')}" is no number other than 0`);
      continue;
    }
    if (address.offset + registersOf(type, area) - 1 > 65535) {
      refuse(`a ${type} at offset ${address.offset} runs past offset 65535`);
      continue;
    }
    rows.push({ line, name, offset: address.offset, area, type, order, scale, unit: get(f, 'unit'), description: get(f, 'description'), read: `${addressText} → ${area} offset ${address.offset}` });
  }
  return { rows, refused, plain };
}

function registersOf(type: string, area: string): number {
  return blockStride({ name: '', address: 0, quantity: 1, type, area });
}

/**
 * Blocks for the rows: rows that follow each other on the wire in one area, of one type,
 * word order and scale, share a block (named after its first row); every tag keeps its
 * row's name, unit and description.
 */
export function blocksOfMap(rows: readonly MapRow[]): RegisterBlock[] {
  const blocks: RegisterBlock[] = [];
  let last: MapRow | null = null;
  for (const row of rows) {
    const block = blocks[blocks.length - 1];
    const label: TagLabel = { name: row.name, ...(row.unit ? { unit: row.unit } : {}), ...(row.description ? { description: row.description } : {}) };
    const follows =
      block && last && last.area === row.area && last.type === row.type && last.order === row.order && last.scale === row.scale &&
      row.offset === last.offset + registersOf(row.type, row.area);
    if (follows) {
      block.quantity += 1;
      block.labels!.push(label);
    } else {
      blocks.push({
        name: row.name,
        address: row.offset,
        quantity: 1,
        type: row.type,
        area: row.area,
        ...(row.order === SESSION ? {} : { wordOrder: row.order }),
        ...(row.scale === 1 ? {} : { scale: row.scale }),
        labels: [label],
      });
    }
    last = row;
  }
  return blocks;
}

export const REGISTER_MAP_HEADER = 'name,address,type,word_order,scale,unit,description';
export const REGISTER_MAP_FILE = 'register-map.csv';

const quoted = (s: string) => (/[",\r\n;]/.test(s) ? `"${s.replace(/"/g, '""')}"` : s);

/** One row per tag, its address in the convention shown ("430770" reads back in any). */
export function registerMapToCsv(blocks: readonly RegisterBlock[], mode: AddressMode): string {
  const lines = blocks.flatMap((b) =>
    buildTags([b]).map((t, i) => {
      const label = b.labels?.[i] ?? {};
      // Offsets name no area: the six-digit prefix form does, so an offset map reads back in its areas.
      const address = displayAddress(t.address, b.area, mode === 'offset' ? 'prefix' : mode);
      return [t.name, address, b.type, b.wordOrder ?? SESSION, String(b.scale ?? 1), label.unit ?? '', label.description ?? ''].map(quoted).join(',');
    }),
  );
  return [REGISTER_MAP_HEADER, ...lines].join('\n') + '\n';
}
