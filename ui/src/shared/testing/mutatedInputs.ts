// Mutated inputs for the page's file readers, which libFuzzer cannot reach: a seeded
// random source (every run mutates the same way, so a failure names its input again)
// and mutations of text and of parsed JSON, each small so most inputs stay near a seed.

/** mulberry32: a small, fast generator; the same seed gives the same inputs. */
export function seededRandom(seed: number): () => number {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

export type Random = () => number;
const below = (r: Random, n: number) => Math.floor(r() * n);
const pick = <T>(r: Random, xs: readonly T[]): T => xs[below(r, xs.length)]!;

// What files hold at their edges: separators, quotes, line ends, a byte-order mark, NUL,
// markup, text outside the basic plane, numbers at and past the ends of their ranges.
const PIECES = [
  '"', '""', ',', ';', '\t', '\n', '\r\n', '\r', '\uFEFF', '\0', ' ', '{', '}', '[', ']', ':', '\\', '\\u0000',
  '<img src=x onerror=alert(1)>', '😀', '\uD800', 'é', '0', '-1', '65535', '65536', '4294967296', '1e309', '-0',
  '0.5', 'NaN', 'null', 'true', '40001', '300001', 'FC03 1', '4x', 'float32', 'CDAB', '__proto__', 'constructor',
];

/** One to four edits: a piece put in, a span cut out, doubled or moved, a character changed. */
export function mutateText(r: Random, text: string, others: readonly string[]): string {
  let s = text;
  for (let edits = 1 + below(r, 4); edits > 0; edits--) {
    const at = below(r, s.length + 1);
    const len = 1 + below(r, Math.min(32, s.length + 1));
    switch (below(r, 6)) {
      case 0: s = s.slice(0, at) + pick(r, PIECES) + s.slice(at); break;
      case 1: s = s.slice(0, at) + s.slice(at + len); break;
      case 2: s = s.slice(0, at) + s.slice(at, at + len).repeat(1 + below(r, 8)) + s.slice(at); break;
      case 3: {
        const other = pick(r, others);
        const from = below(r, other.length + 1);
        s = s.slice(0, at) + other.slice(from, from + len * 4) + s.slice(at);
        break;
      }
      case 4: s = s.slice(0, at) + String.fromCharCode(below(r, 0x3000)) + s.slice(at + 1); break;
      default: s = s.slice(0, at) + s.slice(at + len, at + 2 * len) + s.slice(at, at + len) + s.slice(at + 2 * len);
    }
  }
  return s;
}

const VALUES: readonly unknown[] = [
  null, true, false, 0, -1, 1.5, 65535, 65536, 2 ** 53, -(2 ** 31), '', 'x', '0', 'holding', 'big', '<b>x</b>',
  [], [1, 2], {}, { a: 1 },
];

/** A copy with one member or element of some depth replaced, removed or given a twin key. */
export function mutateJson(r: Random, doc: unknown): unknown {
  const copy: unknown = JSON.parse(JSON.stringify(doc));
  const holders: (Record<string, unknown> | unknown[])[] = [];
  const walk = (v: unknown) => {
    if (v === null || typeof v !== 'object') return;
    holders.push(v as Record<string, unknown>);
    for (const child of Object.values(v as object)) walk(child);
  };
  walk(copy);
  if (holders.length === 0) return pick(r, VALUES);
  const holder = pick(r, holders);
  const keys = Object.keys(holder);
  if (keys.length === 0) return copy;
  const key = pick(r, keys);
  const h = holder as Record<string, unknown>;
  switch (below(r, 4)) {
    case 0: delete h[key]; break;
    case 1: h[key] = pick(r, VALUES); break;
    case 2: h[`${key.replace(/[A-Z]/g, (c) => `_${c.toLowerCase()}`)}`] = h[key]; break;
    default: if (typeof h[key] === 'number') h[key] = (h[key] as number) + pick(r, [-1, 1, 0.5, 1e6]);
  }
  return copy;
}
