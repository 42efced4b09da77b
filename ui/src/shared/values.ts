// Reading a number out of what "read_tags" returns. The back end sends one-key objects
// such as {"Float64": 230.5} ({"Float64": null} for a value it could not read), 64-bit
// integers as decimal text ({"Int64": "-5"}); the other shapes are accepted so that a
// value list from anywhere reads the same way.

import { isObject } from './loose';

/** The number an element of a value list stands for; NaN when it stands for none. */
export function numberOf(element: unknown): number {
  if (typeof element === 'number') return element;
  // A text that is no number (or is zero) counts as 0, never as "no value".
  if (typeof element === 'string') return Number(element) || 0;
  if (isObject(element)) {
    for (const member of Object.values(element)) {
      if (typeof member === 'number') return member;
      // {"Int64": "-9007199254740993"}: the nearest number; exactInteger keeps every digit.
      if (typeof member === 'string' && /^-?\d+$/.test(member)) return Number(member);
    }
  }
  return NaN;
}

/** The exact integer of a 64-bit value's text form ({"UInt64": "18446744073709551615"}); null for any other form. */
export function exactInteger(element: unknown): bigint | null {
  if (!isObject(element)) return null;
  for (const member of Object.values(element)) {
    if (typeof member === 'string' && /^-?\d+$/.test(member)) return BigInt(member);
  }
  return null;
}

/** The number truncated toward zero and wrapped to a signed 32-bit integer (-1 is all ones). */
export function integerView(v: number): number {
  return Math.trunc(v) | 0;
}
