// A live session owns its form: a scanned host or a profile picked meanwhile only asks,
// a no changes nothing, a yes ends the session and connects to the pick.
import { describe, expect, it } from 'vitest';
import { createMaster } from '../master/master';
import { createProfiles } from '../profiles/profiles';
import { createScanner } from '../scan/scan';
import { manualTimers, memoryStore, profileFolder, scriptedBackEnd } from '../shared/testing/scriptedBackEnd';
import { createAppStore, type SwitchQuestion } from './appState';
import { switchDevice, switchQuestionText } from './switchDevice';

const meter = {
  name: 'Meter',
  transport: 'tcp',
  tcp: { host: '127.0.0.7', port: 1502, unitId: 4, pollInterval: 250 },
  rtu: { port: '', baudRate: 9600, dataBits: 8, stopBits: 1, parity: 'none', unitId: 1 },
  wordOrder: 'big',
  blocks: [{ name: 'Flow', address: 100, quantity: 2, type: 'uint16', area: 'holding' }],
};

async function connectedRig() {
  const disk = profileFolder();
  disk.write(meter.name, meter);
  const { invoke, calls } = scriptedBackEnd({
    ...disk.handlers,
    connect: () => null,
    disconnect: () => null,
    read_tags: (a) => ({ readings: (a.tags as unknown[]).map(() => ({ value: { Float64: 1 }, words: [1] })), failure: null }),
    scan_network: () => [{ ip: '127.0.0.5', port_open: true, hostname: null }],
  });
  const storage = memoryStore({});
  const store = createAppStore(storage, 1024);
  const page = {
    store,
    master: createMaster(store, invoke, manualTimers()),
    scanner: createScanner(store, invoke),
    profiles: createProfiles(store, invoke, storage),
  };
  await page.profiles.start();
  store.set((s) => ({ tcpForm: { ...s.tcpForm, port: 16021 }, scanSubnet: '127.0.0', scanPort: '502' }));
  await page.scanner.scan();
  await page.master.connect();
  const settle = () => new Promise((r) => setTimeout(r, 0));
  await settle();
  const log = () => store.get().log.entries().map((e) => `${e.direction} ${e.message}`);
  return { ...page, calls, settle, log };
}

/** What a turned-down question must leave as it was. */
const untouched = (s: ReturnType<Awaited<ReturnType<typeof connectedRig>>['store']['get']>) => ({
  form: s.tcpForm,
  version: s.tcpFormVersion,
  transport: s.masterTransport,
  blocks: s.blocks,
  active: s.activeProfile,
  log: s.logVersion,
  session: [s.session.connected, s.session.device],
});

describe('a scanned host picked while a session owns the form', () => {
  it('asks, and a no leaves the form, the session and the log as they were', async () => {
    const r = await connectedRig();
    expect(r.store.get().session.device).toEqual({ transport: 'tcp', host: '127.0.0.1', port: 16021, unitId: 1 });
    const before = untouched(r.store.get());
    r.scanner.pick(r.store.get().scanResults[0]!);
    const q = r.store.get().confirm as SwitchQuestion;
    expect(switchQuestionText(q).message).toBe('Disconnect and connect to 127.0.0.5:502?');
    r.store.set({ confirm: null });
    expect(untouched(r.store.get())).toEqual(before);
    expect(r.calls.map(([c]) => c)).not.toContain('disconnect');
  });

  it('a yes disconnects, puts the host into the form and connects to it', async () => {
    const r = await connectedRig();
    r.scanner.pick(r.store.get().scanResults[0]!);
    const from = r.log().length;
    await switchDevice(r, r.store.get().confirm as SwitchQuestion);
    await r.settle();
    const s = r.store.get();
    expect(s.confirm).toBeNull();
    expect(s.tcpForm).toMatchObject({ host: '127.0.0.5', port: 502 });
    expect(s.session).toMatchObject({ connected: true, device: { transport: 'tcp', host: '127.0.0.5', port: 502, unitId: 1 } });
    const connects = r.calls.filter(([c]) => c === 'connect').map(([, a]) => (a.config as { ip: string }).ip);
    expect(connects).toEqual(['127.0.0.1', '127.0.0.5']);
    expect(r.log().slice(from)).toEqual([
      'info Disconnected',
      'info Selected 127.0.0.5:502',
      'info Connecting to 127.0.0.5:502…',
      'rx Connected',
      'info Polling 16 values (36 registers) from 6 blocks every 1000ms',
    ]);
  });
});

describe('a profile picked while a session owns the form', () => {
  it('asks even while connecting, and a no keeps the selection on the active profile', async () => {
    const r = await connectedRig();
    r.store.set((s) => ({ session: { ...s.session, connected: false, connecting: true } }));
    const before = untouched(r.store.get());
    r.profiles.select('Meter');
    expect(switchQuestionText(r.store.get().confirm as SwitchQuestion).message).toBe('Disconnect and connect with the profile "Meter"?');
    r.store.set({ confirm: null });
    expect(untouched(r.store.get())).toEqual(before);
  });

  it('a yes loads the profile and connects with it', async () => {
    const r = await connectedRig();
    r.profiles.select('Meter');
    await switchDevice(r, r.store.get().confirm as SwitchQuestion);
    await r.settle();
    const s = r.store.get();
    expect(s.activeProfile).toBe('Meter');
    expect(s.blocks.map((b) => b.name)).toEqual(['Flow']);
    expect(s.session.device).toEqual({ transport: 'tcp', host: '127.0.0.7', port: 1502, unitId: 4 });
  });

  it('a yes to a profile deleted meanwhile keeps the session', async () => {
    const r = await connectedRig();
    r.profiles.select('Meter');
    const q = r.store.get().confirm as SwitchQuestion;
    r.store.set({ profiles: [] });
    await switchDevice(r, q);
    expect(r.store.get().confirm).toBeNull();
    expect(r.store.get().session).toMatchObject({ connected: true, device: { host: '127.0.0.1', port: 16021 } });
    expect(r.calls.map(([c]) => c)).not.toContain('disconnect');
  });

  it('"-- NEW --" only clears the selection, without a question', async () => {
    const r = await connectedRig();
    r.profiles.select(null);
    expect(r.store.get().confirm).toBeNull();
  });

  it('Revert asks only when it would change the form: blocks alone go back at once', async () => {
    const r = await connectedRig();
    await r.master.disconnect();
    r.profiles.select('Meter');
    await r.master.connect();
    await r.settle();
    r.store.set((s) => ({ blocks: s.blocks.map((b) => ({ ...b, quantity: 5 })) }));
    r.profiles.revert();
    expect(r.store.get().confirm).toBeNull();
    expect(r.store.get().blocks[0]!.quantity).toBe(2);

    // The form itself differs from the profile only if it was edited before the connect.
    await r.master.disconnect();
    r.store.set((s) => ({ tcpForm: { ...s.tcpForm, unitId: 9 } }));
    await r.master.connect();
    const before = untouched(r.store.get());
    r.profiles.revert();
    expect(r.store.get().confirm).toEqual({ kind: 'switch-profile', name: 'Meter' });
    r.store.set({ confirm: null });
    expect(untouched(r.store.get())).toEqual(before);
  });
});
