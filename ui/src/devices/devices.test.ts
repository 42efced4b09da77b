// Several devices in one window: each polls through its own view of the store, with its
// own id on the wire, and the selected one's fields are what the rest of the page shows.
import { describe, expect, it } from 'vitest';
import { createBridge } from '../bridge';
import { createAppStore } from '../shell/appState';
import { scriptedBackEnd } from '../shared/testing/scriptedBackEnd';
import type { Timers } from '../shared/timers';
import { CONNECTION_STATE_EVENT } from '../wire';
import { deviceLogLines } from './byDevice';
import { createDevices } from './devices';
import { deviceSlice } from './deviceState';
import { sampleDevices, toggleDeviceTrend } from './deviceTrends';
import { togglePin, watchRows } from './watch';

const FLOW = [{ name: 'Flow', address: 100, quantity: 1, type: 'uint16' as const, area: 'holding' as const }];

/** Every interval the masters start, fired by the test. */
function intervals() {
  const running = new Map<number, () => void>();
  let next = 0;
  const timers: Timers = {
    now: () => 0,
    setInterval: (fn) => (running.set(++next, fn), next),
    clearInterval: (h) => running.delete(h as number),
  };
  return { timers, fireAll: () => [...running.values()].forEach((fn) => fn()), count: () => running.size };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

function rig(read: (device: string) => unknown) {
  const store = createAppStore(null, 1024);
  store.set({ blocks: FLOW });
  const { invoke, calls } = scriptedBackEnd({
    connect: () => null,
    disconnect: () => null,
    device_remove: () => null,
    master_stats: () => ({}),
    read_tags: (a) => read((a.device as string | undefined) ?? 'default'),
  });
  const bridge = createBridge(null);
  const t = intervals();
  const devices = createDevices(store, invoke, bridge.listen, t.timers);
  const reads = (device: string) => calls.filter(([n, a]) => n === 'read_tags' && ((a.device as string | undefined) ?? 'default') === device).length;
  return { store, devices, calls, bridge, reads, ...t };
}

const answer = (value: number) => ({ readings: [{ value: { Float64: value }, words: [value] }], failure: null });

describe('devices', () => {
  it('keeps each device its own form, blocks and session, and shows the selected one’s', async () => {
    const r = rig((d) => answer(d === 'default' ? 1 : 2));
    r.store.set((s) => ({ logger: { ...s.logger, running: true } }));
    const second = r.devices.add();
    expect(r.store.get().selectedDevice).toBe(second);
    // The new device starts from the selected one's form and blocks, with nothing of its session.
    expect(r.store.get().blocks).toEqual(FLOW);
    expect([r.store.get().session.connected, r.store.get().logger.running]).toEqual([false, false]);
    r.store.set((s) => ({ tcpForm: { ...s.tcpForm, port: 1502 }, blocks: [{ ...FLOW[0]!, name: 'Level' }] }));
    await r.devices.selected.connect();
    await settle();
    r.devices.select('default');
    const s = r.store.get();
    expect(s.tcpForm.port).toBe(502);
    expect(s.blocks[0]!.name).toBe('Flow');
    expect(s.session.connected).toBe(false);
    expect(s.logger.running).toBe(true);
    expect(deviceSlice(s, second)!.session.connected).toBe(true);
    expect(deviceSlice(s, second)!.tcpForm.port).toBe(1502);
    // The connect of the second device named it; the default goes without, as older scripts do.
    expect(r.calls.find(([n]) => n === 'connect')![1]).toMatchObject({ device: second, config: { port: 1502 } });
    // With several devices, each line of a session names its device.
    expect(r.store.get().log.entries().map((e) => e.message)).toContain('[Device 2] Connecting to 127.0.0.1:1502…');
    r.devices.select(second);
    expect(r.store.get().blocks[0]!.name).toBe('Level');
    expect(r.store.get().session.pollCount).toBe(1);
  });

  it('polls every device on its own: one that never answers holds no other back, a disabled one reads nothing', async () => {
    const r = rig((d) => (d === 'dev2' ? new Promise(() => {}) : answer(7)));
    await r.devices.selected.connect();
    r.devices.add();
    await r.devices.selected.connect();
    r.devices.add();
    await r.devices.selected.connect();
    await settle();
    for (let i = 0; i < 3; i++) {
      r.fireAll();
      await settle();
    }
    // The silent device has its first read still open; the others read at every tick.
    expect(r.reads('dev2')).toBe(1);
    expect(r.reads('default')).toBe(4);
    expect(deviceSlice(r.store.get(), 'default')!.session.pollCount).toBe(4);
    r.devices.setEnabled('dev3', false);
    const before = r.reads('dev3');
    r.fireAll();
    await settle();
    expect(r.reads('dev3')).toBe(before);
    expect(r.reads('default')).toBe(5);
  });

  it('asks the selected device’s statistics, and keeps them as that device’s', async () => {
    const r = rig(() => answer(1));
    r.devices.add();
    await r.devices.stats.refresh();
    expect(r.calls.at(-1)).toEqual(['master_stats', { reset: false, device: 'dev2' }]);
    const figures = r.store.get().stats;
    r.devices.select('default');
    expect(r.store.get().stats).not.toBe(figures);
    expect(deviceSlice(r.store.get(), 'dev2')!.stats).toBe(figures);
  });

  it('gives each device the events that name it', async () => {
    const r = rig(() => answer(1));
    await r.devices.selected.connect();
    r.devices.add();
    await r.devices.selected.connect();
    r.devices.select('default');
    r.bridge.deliver([[CONNECTION_STATE_EVENT, { device: 'dev2', state: 'lost', detail: 'refused', retry_in_ms: 2000 }]]);
    expect(r.store.get().session.link).toBeNull();
    expect(deviceSlice(r.store.get(), 'dev2')!.session.link?.state).toBe('lost');
    r.bridge.deliver([[CONNECTION_STATE_EVENT, { state: 'lost', detail: 'reset' }]]);
    expect(r.store.get().session.link?.state).toBe('lost');
  });

  it('removes a device only after the question, ending its session and its pins, and drops its late answers', async () => {
    let release: (v: unknown) => void = () => {};
    const r = rig((d) => (d === 'dev2' ? new Promise((ok) => (release = ok)) : answer(1)));
    const second = r.devices.duplicate('default')!;
    expect(r.store.get().devices[second]!.name).toBe('Device 1 copy');
    await r.devices.selected.connect();
    togglePin(r.store, 'Flow_100');
    r.devices.askRemove(second);
    expect(r.store.get().confirm).toEqual({ kind: 'remove-device', device: second, name: 'Device 1 copy' });
    expect(r.store.get().deviceOrder).toContain(second);
    await r.devices.remove(second);
    release(answer(99));
    await settle();
    const s = r.store.get();
    expect(s.deviceOrder).toEqual(['default']);
    expect(s.selectedDevice).toBe('default');
    expect(s.watchPins).toEqual([]);
    expect(r.calls.filter(([, a]) => a.device === second).map(([n]) => n).slice(-2)).toEqual(['disconnect', 'device_remove']);
    expect(s.session.pollCount).toBe(0);
    // The last device stays.
    await r.devices.remove('default');
    expect(r.store.get().deviceOrder).toEqual(['default']);
  });

  it('watches and trends tags of several devices, each from its own polls', async () => {
    const r = rig((d) => answer(d === 'default' ? 10 : 20));
    await r.devices.selected.connect();
    togglePin(r.store, 'Flow_100');
    toggleDeviceTrend(r.store, 'Flow_100', 1000);
    r.devices.add();
    r.devices.rename('dev2', '  Meter  ');
    await r.devices.selected.connect();
    await settle();
    togglePin(r.store, 'Flow_100');
    toggleDeviceTrend(r.store, 'Flow_100', 1000);
    const s = r.store.get();
    expect(watchRows(s, Date.now()).map((w) => [w.deviceName, w.tag, w.value])).toEqual([
      ['Device 1', 'Flow_100', '10'],
      ['Meter', 'Flow_100', '20'],
    ]);
    // A lost device's pins are stale; the other's are not.
    r.bridge.deliver([[CONNECTION_STATE_EVENT, { device: 'dev2', state: 'lost', detail: 'reset' }]]);
    expect(watchRows(r.store.get(), Date.now()).map((w) => w.stale)).toEqual([false, true]);
    // With a second device every series names its device, and follows a rename.
    expect(s.trends.map((t) => t.name)).toEqual(['Device 1 · Flow_100', 'Meter · Flow_100']);
    r.devices.rename('default', 'Pump');
    expect(r.store.get().trends[0]!.name).toBe('Pump · Flow_100');
    const sampled = sampleDevices(s, new Set(['dev2']), 2000);
    expect(sampled.map((t) => t.points.map((p) => p.v))).toEqual([[10], [20, 20]]);
  });
});

describe('the log of one device', () => {
  it('keeps the lines of that device and the page’s own, and leaves out the other devices’', () => {
    const store = createAppStore(null, 1024);
    const lines = ['[Pump] Connected', '[Meter] Connected', 'Opened workspace ~/site.json', '[Pump] Disconnected', '[Pumpe] Connected'];
    for (const line of lines) store.get().log.push(0, 'info', line);
    const shown = deviceLogLines(store.get().log, 'Pump', ['Meter', 'Pumpe'], 10);
    expect(shown.positions.map((i) => store.get().log.messageAt(i))).toEqual(['[Pump] Connected', 'Opened workspace ~/site.json', '[Pump] Disconnected']);
    expect(deviceLogLines(store.get().log, 'Pump', ['Meter', 'Pumpe'], 2)).toEqual({ hidden: 1, positions: [2, 3] });
  });

  it('keeps to the master’s lines when the side is given: a slave’s ticks are not the device’s', () => {
    const store = createAppStore(null, 1024);
    store.get().log.push(0, 'info', '[Pump] Connected');
    store.get().log.push(0, 'info', 'Listening on 5020', 'other', 'slave');
    expect(deviceLogLines(store.get().log, 'Pump', ['Meter'], 10, 'master').positions).toEqual([0]);
    expect(deviceLogLines(store.get().log, 'Pump', ['Meter'], 10).positions).toEqual([0, 1]);
  });
});
