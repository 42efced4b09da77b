import { describe, expect, it } from 'vitest';
import {
  FINITE,
  FLAG,
  isObject,
  lenientMember,
  LIST,
  memberProblem,
  oneOf,
  Refusal,
  strictMember,
  TEXT,
  wholeNumber,
  withCurrentKeys,
  withPageKeys,
  type Expect,
} from './loose';

describe('loose readers', () => {
  it('calls only a plain object an object', () => {
    expect([{}, { a: 1 }].map(isObject)).toEqual([true, true]);
    expect([null, [], 'x', 1, undefined].map(isObject)).toEqual([false, false, false, false, false]);
  });

  // One expectation, three readings: the fallback, the refusal of the document, the back end's words.
  it.each<[string, unknown, number, string, string | null]>([
    ['in range', 502, 502, '', null],
    ['absent', undefined, 7, '', 'missing field `port`'],
    ['a number as text', '502', 7, 'p.port must be a whole number 1–65535 (it is "502")', 'invalid type for `port`'],
    ['out of range', 70000, 7, 'p.port must be a whole number 1–65535 (it is 70000)', 'invalid type for `port`'],
    ['not whole', 1.5, 7, 'p.port must be a whole number 1–65535 (it is 1.5)', 'invalid type for `port`'],
    ['null', null, 7, 'p.port must be a whole number 1–65535 (it is null)', 'invalid type for `port`'],
  ])('a port %s', (_, value, lenient, refusal, problem) => {
    const o = value === undefined ? {} : { port: value };
    const port = wholeNumber(1, 65535);
    expect(lenientMember(o, 'port', port, 7)).toBe(lenient);
    if (refusal) expect(() => strictMember(o, 'p.', 'port', port, 7)).toThrow(new Refusal(refusal));
    else expect(strictMember(o, 'p.', 'port', port, 7)).toBe(value ?? 7);
    expect(memberProblem(o, 'port', port)).toBe(problem);
  });

  it('words each kind as the refusals say it', () => {
    const o = { v: {} };
    const said = [TEXT, FLAG, FINITE, LIST, oneOf(['tcp', 'rtu'])].map((e: Expect<unknown>) => {
      try {
        strictMember(o, '', 'v', e, undefined);
        return 'taken';
      } catch (err) {
        return (err as Refusal).reason;
      }
    });
    expect(said).toEqual([
      'v must be a text (it is {})',
      'v must be true or false (it is {})',
      'v must be a number (it is {})',
      'v must be a list (it is {})',
      'v must be one of tcp, rtu (it is {})',
    ]);
    expect(FINITE.test(Number.NaN) || FINITE.test(Infinity)).toBe(false);
  });

  it('moves older spellings to their keys and refuses both at once, as the back end does', () => {
    const renames = [['base_address', 'baseAddress'], ['is_counter', 'isCounter']] as const;
    const today = { base_address: 1 };
    expect(withCurrentKeys(today, renames)).toBe(today);
    const old = { baseAddress: 1, isCounter: true, other: 'x' };
    expect(withCurrentKeys(old, renames)).toEqual({ base_address: 1, is_counter: true, other: 'x' });
    expect(old).toEqual({ baseAddress: 1, isCounter: true, other: 'x' });
    expect(withCurrentKeys({ baseAddress: 1, base_address: 1 }, renames)).toBe('duplicate field `base_address`');
  });

  it('reads a page document with snake_case keys as the camelCase ones the page writes, records of the back end as they are', () => {
    const doc = { connection: { tcp: { unit_id: 3, poll_interval: 250 }, word_order: 'big' }, blocks: [{ unit_id: 2 }], customTemplates: [{ base_address: 1 }] };
    expect(withPageKeys(doc, ['customTemplates'])).toEqual({
      doc: { connection: { tcp: { unitId: 3, pollInterval: 250 }, wordOrder: 'big' }, blocks: [{ unitId: 2 }], customTemplates: [{ base_address: 1 }] },
      both: [],
    });
    // Both spellings: named, in either order, and the page's own kept.
    expect(withPageKeys({ tcp: { unit_id: 3, unitId: 4 }, blocks: [{ unitId: 5, unit_id: 6 }] })).toEqual({
      doc: { tcp: { unitId: 4 }, blocks: [{ unitId: 5 }] },
      both: ['tcp.unitId', 'blocks[0].unitId'],
    });
  });
});
