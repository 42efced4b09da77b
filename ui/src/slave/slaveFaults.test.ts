import { describe, expect, it } from 'vitest';
import { faultArgs, faultsOf, INITIAL_FAULT_DRAFT, type FaultDraft } from './slaveFaults';

const draft = (d: Partial<FaultDraft>): FaultDraft => ({ ...INITIAL_FAULT_DRAFT, ...d });

describe('the Faults form', () => {
  it.each([
    [draft({ kind: 'delay', delayMs: 200 }), { kind: 'delay', ms: 200 }],
    [draft({ kind: 'drop', dropPercent: 10 }), { kind: 'drop', fraction: 0.1 }],
    [draft({ kind: 'exception', code: 6, fn: 0 }), { kind: 'exception', code: 6 }],
    [draft({ kind: 'exception', code: 2, fn: 3 }), { kind: 'exception', code: 2, function: 3 }],
    [draft({ kind: 'busy', busySeconds: 1.5 }), { kind: 'busy', seconds: 1.5 }],
  ])('sends the chosen kind only: %o', (d, args) => {
    expect(faultArgs(d)).toEqual(args);
  });

  it.each([
    [draft({ kind: 'delay', delayMs: 0 }), 'Delay is 1 to 60000 ms'],
    [draft({ kind: 'delay', delayMs: 60001 }), 'Delay is 1 to 60000 ms'],
    [draft({ kind: 'drop', dropPercent: 0 }), 'Drop is more than 0 and at most 100 %'],
    [draft({ kind: 'exception', code: 12 }), 'Exception code is 1 to 11'],
    [draft({ kind: 'exception', code: 4, fn: 200 }), 'Function is 1 to 127, or 0 for every function'],
    [draft({ kind: 'busy', busySeconds: 0 }), 'Busy is more than 0 and at most 3600 s'],
  ])('says what is wrong: %o', (d, words) => {
    expect(faultArgs(d)).toBe(words);
  });

  it('reads the answer back, and refuses what is not a list of faults', () => {
    expect(faultsOf([{ kind: 'delay', ms: 200, text: 'delay 200 ms' }])).toEqual([{ kind: 'delay', text: 'delay 200 ms' }]);
    expect(faultsOf([])).toEqual([]);
    expect(faultsOf({ kind: 'delay' })).toBeNull();
    expect(faultsOf([{ kind: 'delay' }])).toBeNull();
  });
});
