// Reading numbers that the user typed.

const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i;
const HEX = /^0x[0-9a-f]+$/i;

/**
 * A value to write: decimal notation with optional sign, fraction and exponent, or a
 * "0x" hexadecimal number; surrounding blanks are ignored. Anything else is null, which
 * is sent as it is (the back end then names the problem).
 */
export function parseValueText(text: string): number | null {
  const t = text.trim();
  if (HEX.test(t)) return parseInt(t.slice(2), 16);
  return parseDecimal(t);
}

/** Decimal notation with optional sign, fraction and exponent, surrounding blanks
 * ignored; anything else (a blank text too) is null. */
export function parseDecimal(text: string): number | null {
  const t = text.trim();
  return DECIMAL.test(t) ? Number(t) : null;
}

/** A block's start or quantity field: an empty text reads as 0, a non-number as null. */
export function parseFieldNumber(text: string): number | null {
  const t = text.trim();
  return t === '' ? 0 : parseDecimal(t);
}
