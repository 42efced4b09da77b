import { TCP_DEFAULTS } from '../profiles/profileCompare';
import { describe, expect, it } from 'vitest';
import { scriptedBackEnd } from '../shared/testing/scriptedBackEnd';
import { createAppStore } from '../shell/appState';
import type { ScanResult } from '../wire';
import { createScanner } from './scan';

// An open port answers registers unless told otherwise; a closed one answers nothing.
const host = (n: number, port_open: boolean, hostname: string | null = null, answer: ScanResult['answer'] = port_open ? 'registers' : null): ScanResult => ({
  ip: `127.0.0.${n}`,
  port_open,
  hostname,
  answer,
  code: null,
  identity: null,
  summary: answer === null ? null : 'Modbus device, no identification',
});

// A back end whose one "scan_network" answer the test releases when it wants.
function rig() {
  let answer!: { resolve: (v: unknown) => void; reject: (e: unknown) => void };
  const { invoke, calls } = scriptedBackEnd({
    scan_network: () => new Promise((resolve, reject) => (answer = { resolve, reject })),
  });
  const store = createAppStore(null, 1024);
  // Every listener of an event hears it: the unit scan listens to the same one.
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  const scanner = createScanner(store, invoke, (event, handler) => {
    const set = handlers.get(event) ?? new Set();
    set.add(handler as (payload: unknown) => void);
    handlers.set(event, set);
    return () => set.delete(handler as (payload: unknown) => void);
  });
  return {
    store,
    scanner,
    calls,
    emit: (event: string, payload: unknown) => handlers.get(event)?.forEach((h) => h(payload)),
    answer: () => answer,
    log: () => store.get().log.entries().map((e) => `${e.direction} ${e.message}`),
  };
}

describe('a scan', () => {
  it('sends the subnet as typed, clears old results while it runs and keeps the whole answer', async () => {
    const r = rig();
    r.store.set({ scanSubnet: '127.0.0', scanResults: [host(3, true)] });
    const done = r.scanner.scan();
    expect(r.calls).toEqual([['scan_network', { subnet: '127.0.0', port: 502, unit_id: 1 }]]);
    expect(r.store.get()).toMatchObject({ scanning: true, scanResults: [] });
    const answer = [host(9, true, 'plc9'), host(20, true), host(1, false), host(2, false)];
    r.answer().resolve(answer);
    await done;
    expect(r.store.get()).toMatchObject({ scanning: false, scanResults: answer });
    expect(r.log()).toEqual(['info Scanning 127.0.0.0/24 on port 502...', 'info Scan complete: 2 devices found on port 502']);
  });

  it('asks at the form\'s unit, counts only Modbus devices as found, in the singular for one, and names the other open ports', async () => {
    const r = rig();
    r.store.set((s) => ({ scanSubnet: '127.0.0', tcpForm: { ...s.tcpForm, unitId: 7 } }));
    const done = r.scanner.scan();
    expect(r.calls).toEqual([['scan_network', { subnet: '127.0.0', port: 502, unit_id: 7 }]]);
    r.answer().resolve([host(2, true, null, 'exception'), host(3, true, null, 'gateway'), host(4, true, null, 'not_modbus'), host(5, true, null, 'silent'), host(6, false)]);
    await done;
    expect(r.log()[1]).toBe('info Scan complete: 1 device found on port 502, 3 other open ports');
  });

  it('does not take a unit scan\'s progress for its own', async () => {
    const r = rig();
    r.store.set({ scanSubnet: '127.0.0' });
    const done = r.scanner.scan();
    r.emit('scan-progress', { scan: 'units', probed: 3, total: 247 });
    expect(r.store.get().scanProgress).toBeNull();
    r.answer().resolve([]);
    await done;
  });

  it('counts 0 when nothing answers', async () => {
    const r = rig();
    r.store.set({ scanSubnet: '10.1.2' });
    const done = r.scanner.scan();
    r.answer().resolve([host(1, false), host(2, false)]);
    await done;
    expect(r.log()[1]).toBe('info Scan complete: 0 devices found on port 502');
  });

  it("logs the back end's error and leaves no results", async () => {
    const r = rig();
    r.store.set({ scanSubnet: '192.168', scanResults: [host(3, true)] });
    const done = r.scanner.scan();
    r.answer().reject('Invalid subnet, expected e.g. 192.168.1');
    await done;
    expect(r.store.get()).toMatchObject({ scanning: false, scanResults: [] });
    expect(r.log()).toEqual(['info Scanning 192.168.0/24 on port 502...', 'error Scan failed: Invalid subnet, expected e.g. 192.168.1']);
  });

  it('does not start with an empty field or while a scan runs', async () => {
    const r = rig();
    await r.scanner.scan();
    expect(r.calls).toHaveLength(0);
    r.store.set({ scanSubnet: '127.0.0' });
    const first = r.scanner.scan();
    void r.scanner.scan();
    expect(r.calls).toHaveLength(1);
    r.answer().resolve([]);
    await first;
  });
});

describe('the port and the progress', () => {
  it('scan the typed port, refuse one that is not a port, and show hosts probed while the scan runs', async () => {
    const r = rig();
    r.store.set({ scanSubnet: '127.0.0' });
    for (const bad of ['', '0', '65536', 'x1', '1.5']) {
      r.store.set({ scanPort: bad });
      await r.scanner.scan();
    }
    expect(r.calls).toHaveLength(0);
    expect(r.log().at(-1)).toBe('error Scan port "1.5" is not a port from 1 to 65535');

    r.store.set({ scanPort: ' 1502 ' });
    const done = r.scanner.scan();
    expect(r.calls).toEqual([['scan_network', { subnet: '127.0.0', port: 1502, unit_id: 1 }]]);
    r.emit('scan-progress', { probed: 37, total: 254 });
    expect(r.store.get().scanProgress).toEqual({ probed: 37, total: 254 });
    r.emit('scan-progress', { probed: 'x' });
    expect(r.store.get().scanProgress).toEqual({ probed: 37, total: 254 });
    r.answer().resolve([]);
    await done;
    expect(r.store.get().scanProgress).toBeNull();
    r.emit('scan-progress', { probed: 254, total: 254 });
    expect(r.store.get().scanProgress).toBeNull();
  });
});

describe('picking a found host', () => {
  const scanned = async (r: ReturnType<typeof rig>) => {
    r.store.set((s) => ({ tcpForm: { ...s.tcpForm, port: 1502, unitId: 3 } }));
    r.store.set({ scanSubnet: '127.0.0', scanPort: '5020' });
    const done = r.scanner.scan();
    r.answer().resolve([host(9, true)]);
    await done;
  };

  it('puts its address and the scanned port into the form, keeps the other fields, recreates the form and logs it', async () => {
    const r = rig();
    await scanned(r);
    const version = r.store.get().tcpFormVersion;
    r.scanner.pick(host(9, true));
    expect(r.store.get().tcpForm).toEqual({ ...TCP_DEFAULTS, host: '127.0.0.9', port: 5020, unitId: 3 });
    expect(r.store.get().tcpFormVersion).toBe(version + 1);
    expect(r.log().at(-1)).toBe('info Selected 127.0.0.9:5020');
    expect(r.store.get().confirm).toBeNull();
  });

  it.each([
    ['connected', { connected: true }],
    ['connecting', { connecting: true }],
    ['lost and waiting to reconnect', { connected: true, link: { state: 'lost' as const, detail: 'gone', retryAt: 5 } }],
  ])('while the session is %s only asks, and changes neither the form nor the log', async (_, session) => {
    const r = rig();
    await scanned(r);
    r.store.set((s) => ({ session: { ...s.session, ...session } }));
    const before = r.store.get();
    r.scanner.pick(host(9, true));
    const after = r.store.get();
    expect(after.confirm).toEqual({ kind: 'switch-host', host: '127.0.0.9', port: 5020 });
    expect([after.tcpForm, after.tcpFormVersion, after.logVersion]).toEqual([before.tcpForm, before.tcpFormVersion, before.logVersion]);
  });
});

describe('guessing a word order', () => {
  it('sends the polls with the type, or without one, and gives a failure in words', async () => {
    const { invoke, calls } = scriptedBackEnd({
      guess_word_order: (args) => {
        if (args.type === 'float64') throw 'float64 needs 4 words, not 2';
        return [{ type: 'float32', order: 'big', value: 230.5, score: 2.5, reason: 'r', best: true }];
      },
    });
    const scanner = createScanner(createAppStore(null, 1024), invoke);
    expect(await scanner.guessOrder([[17254, 32768]], 'float32')).toEqual([{ type: 'float32', order: 'big', value: 230.5, score: 2.5, reason: 'r', best: true }]);
    await scanner.guessOrder([[1, 2], [1, 3]]);
    expect(await scanner.guessOrder([[1, 2]], 'float64')).toBe('No guess: float64 needs 4 words, not 2');
    expect(calls).toEqual([
      ['guess_word_order', { words: [[17254, 32768]], type: 'float32' }],
      ['guess_word_order', { words: [[1, 2], [1, 3]] }],
      ['guess_word_order', { words: [[1, 2]], type: 'float64' }],
    ]);
  });
});
