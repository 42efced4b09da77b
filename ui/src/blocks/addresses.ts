// Register addresses as the page shows and takes them. A block stores the zero-based
// offset on the wire; the Display group's convention chooses how it is shown, and the
// Start field (and a register map's address column) takes every form whatever is shown.

/**
 * How addresses are shown: the offset on the wire ("30769"), the 1-based number within
 * the area with the function that reads it ("FC03 30770", as Modbus Poll's base-1 mode
 * and mbpoll's -r count), or the area prefix manuals print ("430770"; "43000" while the
 * number fits four digits).
 */
export type AddressMode = 'offset' | 'one-based' | 'prefix';
export const ADDRESS_MODES: readonly AddressMode[] = ['offset', 'one-based', 'prefix'];
export const ADDRESS_MODE_LABELS: Readonly<Record<AddressMode, string>> = {
  offset: 'offset',
  'one-based': '1-based',
  prefix: '4xxxxx',
};

/** The function that reads an area. */
export function readFunction(area: string): number {
  if (area === 'input') return 4;
  if (area === 'coil') return 1;
  if (area === 'discrete') return 2;
  return 3;
}

const AREA_OF_FUNCTION: Readonly<Record<number, string>> = { 1: 'coil', 2: 'discrete', 3: 'holding', 4: 'input' };
const PREFIX_OF_AREA: Readonly<Record<string, string>> = { coil: '0', discrete: '1', input: '3', holding: '4' };
const AREA_OF_PREFIX: Readonly<Record<string, string>> = { '0': 'coil', '1': 'discrete', '3': 'input', '4': 'holding' };

/** "FC03" */
export const functionName = (area: string) => `FC${String(readFunction(area)).padStart(2, '0')}`;

function prefixAddress(offset: number, area: string): string {
  const n = offset + 1;
  return (PREFIX_OF_AREA[area] ?? '4') + String(n).padStart(n <= 9999 ? 4 : 5, '0');
}

export function displayAddress(offset: number, area: string, mode: AddressMode): string {
  if (mode === 'one-based') return `${functionName(area)} ${offset + 1}`;
  if (mode === 'prefix') return prefixAddress(offset, area);
  return String(offset);
}

/**
 * What an older page's "1-based addr" option stored, as a convention: it showed holding
 * offset 2999 as 43000, which is the prefix form wherever that fits four digits.
 */
export function modeOfOneBased(oneBased: boolean): AddressMode {
  return oneBased ? 'prefix' : 'offset';
}

export type AddressRead =
  | { ok: true; offset: number; /** The area the text named, when it named one. */ area?: string; /** How the text was read. */ form: AddressMode | 'hex' }
  | { ok: false; error: string };

const DECIMAL = /^\d+$/;
const HEX = /^0x[0-9a-f]+$/i;
const FUNCTION_FORM = /^fc\s*0?([1-4])\s*[: ]?\s*(\d+)$/i;

function oneBasedIn(n: number, area: string, form: AddressMode, text: string): AddressRead {
  if (n < 1 || n > 65536) return { ok: false, error: `"${text}": ${area} numbers run 1–65536 (${functionName(area)})` };
  return { ok: true, offset: n - 1, area, form };
}

function prefixRead(t: string): AddressRead {
  const area = AREA_OF_PREFIX[t[0]!];
  if (!area) return { ok: false, error: `"${t}" starts with ${t[0]}: area prefixes are 0 coil, 1 discrete, 3 input, 4 holding` };
  return oneBasedIn(Number(t.slice(1)), area, 'prefix', t);
}

/**
 * An address in any of the three forms: "FC03 30770" (1-based, the function names the
 * area), six digits ("430770": the area's prefix and the 1-based number), "0x…" (an
 * offset in hex). A plain number of up to five digits is read in the convention shown:
 * an offset, a 1-based number in the given area, or (five digits) the prefix form.
 */
export function readAddress(text: string, area: string, mode: AddressMode): AddressRead {
  const t = text.trim();
  const fc = FUNCTION_FORM.exec(t);
  if (fc) return oneBasedIn(Number(fc[2]), AREA_OF_FUNCTION[Number(fc[1])]!, 'one-based', t);
  if (/^fc\s*\d+/i.test(t)) return { ok: false, error: `"${t}": reads are FC01 coils, FC02 discrete inputs, FC03 holding, FC04 input registers` };
  if (HEX.test(t)) {
    const n = parseInt(t.slice(2), 16);
    return n <= 65535 ? { ok: true, offset: n, form: 'hex' } : { ok: false, error: `"${t}": offsets run 0–65535 (0x0000–0xFFFF)` };
  }
  if (!DECIMAL.test(t)) {
    return { ok: false, error: `"${t}" is no address: write an offset (30769), FC03 30770 or 430770` };
  }
  if (t.length === 6) return prefixRead(t);
  if (mode === 'prefix' && t.length === 5) return prefixRead(t);
  const n = Number(t);
  if (mode === 'one-based') return oneBasedIn(n, area, 'one-based', t);
  if (n > 65535) return { ok: false, error: `"${t}": offsets run 0–65535` };
  return { ok: true, offset: n, form: 'offset' };
}

export type StartRead = { ok: true; offset: number; /** "430770 → holding offset 30769" */ said: string } | { ok: false; error: string };

/** The Start field: any address form, in the block's area; empty reads as offset 0. */
export function readStart(text: string, area: string, mode: AddressMode): StartRead {
  const t = text.trim();
  if (t === '') return { ok: true, offset: 0, said: `${area} offset 0` };
  const read = readAddress(t, area, mode);
  if (!read.ok) return read;
  if (read.area !== undefined && read.area !== area) {
    const article = read.area === 'input' ? 'an' : 'a';
    return { ok: false, error: `${t} is ${article} ${read.area} address; choose Area ${read.area} or another address` };
  }
  return { ok: true, offset: read.offset, said: `${t} → ${area} offset ${read.offset}` };
}

/**
 * An address stored before addresses were offsets, as the back end then read it:
 * 30001–40000 and 40001–65535 were 3xxxx and 4xxxx forms of offsets from 0, in every
 * area; up to 30000 the address was the offset. Offsets above 30000 were out of reach.
 */
export function legacyOffset(address: number): number {
  if (address >= 40001) return address - 40001;
  if (address >= 30001) return address - 30001;
  return address;
}
