import { describe, expect, it } from 'vitest';
import { scriptedBackEnd } from '../shared/testing/scriptedBackEnd';
import { createAppStore } from '../shell/appState';
import { createUnitScanner, unitScanArgsOf, unitScanDoneText, unitScanResultsOf, UNIT_SCAN_DEFAULTS, worstCaseText } from './unitScan';

const device = (unit_id: number) => ({ unit_id, answer: 'registers', code: null, identity: null, summary: 'Modbus device, no identification' });
const gateway = (unit_id: number) => ({ unit_id, answer: 'gateway', code: 11, identity: null, summary: `gateway: no device at unit ${unit_id} (0B)` });

function rig() {
  let answer!: { resolve: (v: unknown) => void; reject: (e: unknown) => void };
  const { invoke, calls } = scriptedBackEnd({
    scan_units: () => new Promise((resolve, reject) => (answer = { resolve, reject })),
    scan_cancel: () => ({ cancelled: 1 }),
  });
  const app = createAppStore(null, 1024);
  const handlers = new Set<(payload: unknown) => void>();
  const units = createUnitScanner(app, invoke, (_event, handler) => {
    handlers.add(handler as (payload: unknown) => void);
    return () => handlers.delete(handler as (payload: unknown) => void);
  });
  return {
    app,
    units,
    calls,
    emit: (payload: unknown) => handlers.forEach((h) => h(payload)),
    answer: () => answer,
    log: () => app.get().log.entries().map((e) => `${e.direction} ${e.message}`),
  };
}

describe('the unit scan form', () => {
  it.each([
    [{}, { host: '10.0.0.7', port: 502, first: 1, last: 247, timeout_ms: 200, concurrency: 1 }],
    [{ host: ' gw.local ', port: '1502', first: '0', last: '255', timeoutMs: '60000', concurrency: '64' }, { host: 'gw.local', port: 1502, first: 0, last: 255, timeout_ms: 60000, concurrency: 64 }],
    [{ host: '' }, 'Give the host to scan'],
    [{ port: '0' }, 'Port "0" is not a port from 1 to 65535'],
    [{ first: '256' }, 'Units are numbers from 0 to 255'],
    [{ last: '-1' }, 'Units are numbers from 0 to 255'],
    [{ first: '10', last: '9' }, 'The first unit (10) is after the last (9)'],
    [{ timeoutMs: '19' }, 'The timeout is 20 to 60000 ms'],
    [{ concurrency: '0' }, 'Concurrency is 1 to 64'],
    [{ concurrency: '1.5' }, 'Concurrency is 1 to 64'],
  ])('%j reads as %j', (change, expected) => {
    expect(unitScanArgsOf({ ...UNIT_SCAN_DEFAULTS, host: '10.0.0.7', ...change })).toEqual(expected);
  });

  it('says how long a scan of silent units takes at most', () => {
    const args = { host: 'h', port: 502, first: 1, last: 247, timeout_ms: 200, concurrency: 1 };
    expect(worstCaseText(args)).toBe('up to 49 s');
    expect(worstCaseText({ ...args, concurrency: 16 })).toBe('up to 3 s');
    expect(worstCaseText({ ...args, last: 3 })).toBe('under a second');
  });
});

describe('a unit scan', () => {
  it('starts from the connection form\'s host, shows its progress and lists what answered', async () => {
    const r = rig();
    r.app.set((s) => ({ tcpForm: { ...s.tcpForm, host: '127.0.0.9' } }));
    r.units.edit({ last: '10', concurrency: '4' });
    const done = r.units.scan();
    expect(r.calls).toEqual([['scan_units', { host: '127.0.0.9', port: 502, first: 1, last: 10, timeout_ms: 200, concurrency: 4 }]]);
    expect(r.units.state.get()).toMatchObject({ scanning: true, status: 'Scanning, under a second' });
    r.emit({ scan: 'units', probed: 4, total: 10 });
    r.emit({ probed: 100, total: 254 }); // a subnet scan's
    expect(r.units.state.get().progress).toEqual({ probed: 4, total: 10 });
    r.answer().resolve([device(1), gateway(2), device(3), { unit_id: 'x' }]);
    await done;
    expect(r.units.state.get()).toMatchObject({ scanning: false, progress: null });
    expect(r.units.state.get().results.map((u) => u.unit_id)).toEqual([1, 2, 3]);
    expect(r.log()).toEqual([
      'info Scanning units 1-10 of 127.0.0.9:502, 4 at a time, 200 ms each...',
      'info Unit scan of 127.0.0.9:502: 2 devices (units 1, 3), 1 gateway answer',
    ]);
  });

  it('cancels once, and says the scan was cancelled with what it found', async () => {
    const r = rig();
    r.units.edit({ host: '127.0.0.1' });
    const done = r.units.scan();
    void r.units.scan();
    await r.units.cancel();
    await r.units.cancel();
    expect(r.calls.map((c) => c[0])).toEqual(['scan_units', 'scan_cancel']);
    expect(r.units.state.get()).toMatchObject({ cancelling: true, status: 'Cancelling...' });
    r.answer().resolve([device(1)]);
    await done;
    expect(r.log().at(-1)).toBe('info Unit scan of 127.0.0.1:502 cancelled: 1 device (unit 1)');
    expect(r.units.state.get()).toMatchObject({ scanning: false, cancelling: false });
  });

  it('refuses a form it cannot send, and shows a failure in the back end\'s words', async () => {
    const r = rig();
    r.units.edit({ host: '127.0.0.1', first: '5', last: '1' });
    await r.units.scan();
    expect(r.calls).toHaveLength(0);
    expect(r.units.state.get().status).toBe('The first unit (5) is after the last (1)');
    r.units.edit({ first: '1' });
    const done = r.units.scan();
    r.answer().reject('No connection to 127.0.0.1:502 within 1000 ms');
    await done;
    expect(r.units.state.get()).toMatchObject({ scanning: false, results: [], status: 'Unit scan failed: No connection to 127.0.0.1:502 within 1000 ms' });
    expect(r.log().at(-1)).toBe('error Unit scan failed: No connection to 127.0.0.1:502 within 1000 ms');
  });

  it('picks a found unit into the connection form, unless a session owns the form', async () => {
    const r = rig();
    expect(r.units.pick(3)).toBe(false);
    r.units.edit({ host: '127.0.0.4', port: '1502' });
    const done = r.units.scan();
    r.answer().resolve([device(3)]);
    await done;
    const version = r.app.get().tcpFormVersion;
    expect(r.units.pick(3)).toBe(true);
    expect(r.app.get().tcpForm).toMatchObject({ host: '127.0.0.4', port: 1502, unitId: 3 });
    expect(r.app.get().tcpFormVersion).toBe(version + 1);
    expect(r.log().at(-1)).toBe('info Selected 127.0.0.4:1502 unit 3');
    r.app.set((s) => ({ session: { ...s.session, connected: true } }));
    expect(r.units.pick(3)).toBe(false);
  });

  it('reads only the answers it knows, and words the outcome', () => {
    expect(unitScanResultsOf({})).toEqual([]);
    expect(unitScanResultsOf([null, { unit_id: 3, answer: 'silent' }, gateway(4)])).toEqual([gateway(4)]);
    expect(unitScanDoneText('h:1', [], false)).toBe('Unit scan of h:1: 0 devices');
  });
});
