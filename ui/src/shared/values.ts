// Reading a number out of what "read_tags" returns. The back end sends one-key objects
// such as {"Float64": 230.5} ({"Float64": null} for a value it could not read); the
// other shapes are accepted so that a value list from anywhere reads the same way.

/** The number an element of a value list stands for; NaN when it stands for none. */
export function numberOf(element: unknown): number {
  if (typeof element === 'number') return element;
  // A text that is no number (or is zero) counts as 0, never as "no value".
  if (typeof element === 'string') return Number(element) || 0;
  if (element !== null && typeof element === 'object' && !Array.isArray(element)) {
    for (const member of Object.values(element)) {
      if (typeof member === 'number') return member;
    }
  }
  return NaN;
}

/** The number truncated toward zero and wrapped to a signed 32-bit integer (-1 is all ones). */
export function integerView(v: number): number {
  return Math.trunc(v) | 0;
}
