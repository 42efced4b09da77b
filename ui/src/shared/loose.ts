// Reading values that arrive unchecked: back-end answers, files the user opens, the
// window's storage. One vocabulary of what a member must be, and the three ways the
// page reads with it:
//   - lenientMember: a member that is not what it must be takes the fallback (a stored
//     profile loads with defaults rather than not at all);
//   - strictMember: absent takes the fallback, anything else wrong refuses the whole
//     document with a Refusal naming the member (workspace files);
//   - memberProblem: the back end's own words for a member it would refuse (device
//     templates, checked before they are sent).
// Records the back end reads may have been stored under older key spellings;
// withCurrentKeys renames them before any of the three reads.

export type Loose = Record<string, unknown>;

/** A JSON object: not null, not an array. */
export const isObject = (v: unknown): v is Loose => typeof v === 'object' && v !== null && !Array.isArray(v);

/** What a member must be, and how that is said ("a text", "a whole number 1–65535"). */
export interface Expect<T> {
  test: (v: unknown) => v is T;
  words: string;
}

export const TEXT: Expect<string> = { test: (v): v is string => typeof v === 'string', words: 'a text' };
export const FLAG: Expect<boolean> = { test: (v): v is boolean => typeof v === 'boolean', words: 'true or false' };
/** A number JSON can carry: NaN and the infinities are none. */
export const FINITE: Expect<number> = {
  test: (v): v is number => typeof v === 'number' && Number.isFinite(v),
  words: 'a number',
};
export const OBJECT: Expect<Loose> = { test: isObject, words: 'an object' };
export const LIST: Expect<unknown[]> = { test: (v): v is unknown[] => Array.isArray(v), words: 'a list' };

export function wholeNumber(min: number, max: number): Expect<number> {
  return {
    test: (v): v is number => typeof v === 'number' && Number.isInteger(v) && v >= min && v <= max,
    words: `a whole number ${min}–${max}`,
  };
}

export function oneOf<T extends string>(choices: readonly T[]): Expect<T> {
  return { test: (v): v is T => choices.includes(v as T), words: `one of ${choices.join(', ')}` };
}

/** The member, or the fallback when it is absent or not what it must be. */
export function lenientMember<T>(o: Loose, key: string, expect: Expect<T>, fallback: T): T {
  const v = o[key];
  return expect.test(v) ? v : fallback;
}

/** Why a document is refused, in a line for the user. */
export class Refusal extends Error {
  constructor(readonly reason: string) {
    super(reason);
  }
}

const shown = (v: unknown) => JSON.stringify(v) ?? String(v);

/** Refuses `path` as not being `expected` ("blocks[0].port must be a whole number 1–65535 (it is "x")"). */
export function refuse(path: string, expected: string, v: unknown): never {
  throw new Refusal(`${path} must be ${expected} (it is ${v === undefined ? 'missing' : shown(v)})`);
}

/** The member at `path` + `key`; the fallback when absent; a Refusal when it is anything else wrong. */
export function strictMember<T>(o: Loose, path: string, key: string, expect: Expect<T>, fallback: T): T {
  const v = o[key];
  if (v === undefined) return fallback;
  if (!expect.test(v)) refuse(`${path}${key}`, expect.words, v);
  return v as T;
}

/** What the back end would answer for a required member, or null when it would read it. */
export function memberProblem(o: Loose, key: string, expect: Expect<unknown>): string | null {
  if (!(key in o)) return `missing field \`${key}\``;
  return expect.test(o[key]) ? null : `invalid type for \`${key}\``;
}

/**
 * The record with each older spelling ([current, older] pairs) moved to its current key,
 * or the back end's words when both are given: as there, neither wins.
 */
export function withCurrentKeys(o: Loose, renames: readonly (readonly [string, string])[]): Loose | string {
  let out = o;
  for (const [current, older] of renames) {
    if (!(older in o)) continue;
    if (current in o) return `duplicate field \`${current}\``;
    if (out === o) out = { ...o };
    out[current] = out[older];
    delete out[older];
  }
  return out;
}

const camelOf = (key: string) => key.replace(/_([a-z0-9])/g, (_, c: string) => c.toUpperCase());

/** A page document read with the page's own key spellings (see withPageKeys). */
export interface PageKeys {
  doc: unknown;
  /** Where a key was given in both spellings ("connection.tcp.unitId"); the camelCase one was kept. */
  both: string[];
}

/**
 * A document the page writes (a workspace, a connection profile) with any snake_case key
 * (the back end's convention, as a script may write one) read as the camelCase key the page
 * writes, at every depth but under the `opaque` keys, which hold the back end's own records
 * in its own spelling (a workspace's device templates).
 */
export function withPageKeys(doc: unknown, opaque: readonly string[] = []): PageKeys {
  const both: string[] = [];
  const walk = (v: unknown, path: string): unknown => {
    if (Array.isArray(v)) return v.map((item, i) => walk(item, `${path}[${i}]`));
    if (!isObject(v)) return v;
    const out: Loose = {};
    for (const [key, item] of Object.entries(v)) {
      const name = camelOf(key);
      const where = path === '' ? name : `${path}.${name}`;
      if (name !== key && name in v) {
        both.push(where);
        continue;
      }
      out[name] = opaque.includes(name) ? item : walk(item, where);
    }
    return out;
  };
  return { doc: walk(doc, ''), both };
}
