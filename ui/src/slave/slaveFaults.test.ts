import { describe, expect, it } from 'vitest';
import { scriptedBackEnd } from '../shared/testing/scriptedBackEnd';
import { createAppStore } from '../shell/appState';
import { createSlaveFaultActions } from './slaveFaultActions';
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

describe('setting and clearing the shown unit\'s faults', () => {
  const rig = (fail = false) => {
    const { invoke, calls } = scriptedBackEnd({
      sim_fault: (args) => {
        if (fail) throw 'Unit 3 is not served';
        return [{ ...args, text: 'delay 200 ms' }];
      },
      sim_fault_clear: () => [],
    });
    const store = createAppStore(null, 1024);
    store.set({ slaveUnits: [{ unitId: 1, registerCount: 100 }, { unitId: 3, registerCount: 100 }], slaveUnit: 3 });
    return { store, calls, faults: createSlaveFaultActions(store, invoke) };
  };
  const lastLog = (r: ReturnType<typeof rig>) => r.store.get().log.entries().map((e) => `${e.direction} ${e.message}`).at(-1);

  it('names the unit shown, keeps the answer for it and says what was set', async () => {
    const r = rig();
    await r.faults.setFault(draft({ kind: 'delay', delayMs: 200 }));
    expect(r.calls).toEqual([['sim_fault', { kind: 'delay', ms: 200, unit_id: 3 }]]);
    expect(r.store.get().slaveFaults).toEqual({ 3: [{ kind: 'delay', text: 'delay 200 ms' }] });
    expect(lastLog(r)).toBe('info Unit 3: fault set: delay 200 ms');
    await r.faults.clearFaults('delay');
    expect(r.calls[1]).toEqual(['sim_fault_clear', { unit_id: 3, kind: 'delay' }]);
    expect(r.store.get().slaveFaults).toEqual({ 3: [] });
    expect(lastLog(r)).toBe('info Unit 3: delay fault cleared');
  });

  it('logs a refusal, and sends nothing for a draft that is not a fault yet', async () => {
    const r = rig(true);
    await r.faults.setFault(draft({ kind: 'busy', busySeconds: 1 }));
    expect(lastLog(r)).toBe('error Set fault failed: Unit 3 is not served');
    await r.faults.setFault(draft({ kind: 'delay', delayMs: 0 }));
    expect(r.calls).toHaveLength(1);
    expect(lastLog(r)).toBe('error Set fault failed: Delay is 1 to 60000 ms');
  });
});
