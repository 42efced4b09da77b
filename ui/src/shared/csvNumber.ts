// A number in a CSV file with the digits its register type holds: a float32 as the
// shortest text that reads back as the same float32 (230.5, not 230.49998474121094), a
// scaled integer without the double's rounding noise (23.4, not 23.400000000000002),
// a float64 in full.

function shortestFloat32(n: number): string {
  const f = Math.fround(n);
  for (let digits = 1; digits < 9; digits++) {
    const text = String(Number(f.toPrecision(digits)));
    if (Math.fround(Number(text)) === f) return text;
  }
  return String(Number(f.toPrecision(9)));
}

export function csvNumber(n: number, type: string, scale = 1): string {
  if (!Number.isFinite(n)) return String(n);
  if (type === 'float64') return String(n);
  // A float32 times a scale keeps the float32's seven digits, no more.
  if (type === 'float32') return scale === 1 ? shortestFloat32(n) : String(Number(n.toPrecision(7)));
  // Integers read exactly; a scale's product is rounded to what a double holds for sure.
  return String(Number(n.toPrecision(15)));
}
