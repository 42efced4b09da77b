// Register addresses as the page shows and takes them. A block stores the zero-based
// offset on the wire; the "1-based addr" option shows it as a display address, and the
// block editor's Start field takes whichever form the page is showing.

/** The offset every area's display addresses count from: holding 4xxxx, input 3xxxx, discrete 1xxxx, coils from 1. */
export function displayBase(area: string): number {
  if (area === 'holding') return 40000;
  if (area === 'input') return 30000;
  if (area === 'discrete') return 10000;
  return 0;
}

export function displayAddress(offset: number, area: string, oneBased: boolean): string {
  return String(oneBased ? displayBase(area) + offset + 1 : offset);
}

export type StartRead = { ok: true; offset: number } | { ok: false; error: string };

const DECIMAL = /^\d+$/;
const HEX = /^0x[0-9a-f]+$/i;

/**
 * The offset a Start text names. "0x…" is always a plain offset; a decimal number is an
 * offset while addresses show 0-based, and the area's display address while they show
 * 1-based (holding 40001 is offset 0, coil 1 is offset 0). Empty reads as offset 0.
 */
export function readStart(text: string, area: string, oneBased: boolean): StartRead {
  const t = text.trim();
  if (t === '') return { ok: true, offset: 0 };
  const hex = HEX.test(t);
  if (!hex && !DECIMAL.test(t)) return { ok: false, error: `"${t}" is no address` };
  const n = hex ? parseInt(t.slice(2), 16) : Number(t);
  if (hex || !oneBased) {
    return n <= 65535 ? { ok: true, offset: n } : { ok: false, error: 'offsets run 0–65535' };
  }
  const base = displayBase(area);
  const offset = n - base - 1;
  if (offset < 0 || offset > 65535) return { ok: false, error: `${area} addresses run ${base + 1}–${base + 65536}` };
  return { ok: true, offset };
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
