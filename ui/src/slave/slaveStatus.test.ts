import { describe, expect, it } from 'vitest';
import { scriptedBackEnd } from '../shared/testing/scriptedBackEnd';
import type { Timers } from '../shared/timers';
import { createAppStore } from '../shell/appState';
import { keptSamples, RATE_WINDOW_MS, requestRate, slaveStatusOf, slaveStatusWords, watchSlaveStatus, type StatusSample } from './slaveStatus';

const samples = (...pairs: [number, number][]): StatusSample[] => pairs.map(([at, requests]) => ({ at, requests }));

describe('requests per second', () => {
  it.each([
    ['no answer yet', [], null],
    ['one answer', samples([0, 40]), null],
    ['two answers a second apart', samples([0, 40], [1000, 77]), 37],
    ['over the whole window', samples([0, 0], [1000, 10], [2000, 10], [4000, 100]), 25],
    ['nothing served', samples([0, 5], [2000, 5]), 0],
  ])('%s', (_, kept, rate) => {
    expect(requestRate(kept)).toBe(rate);
  });

  it('keeps the samples of the window and starts again when the counter goes back (a new start)', () => {
    let kept: StatusSample[] = [];
    for (const [at, requests] of [[0, 0], [1000, 50], [2000, 100], [RATE_WINDOW_MS + 1000, 300]] as const) kept = keptSamples(kept, { at, requests });
    expect(kept).toEqual(samples([1000, 50], [2000, 100], [6000, 300]));
    expect(keptSamples(kept, { at: 7500, requests: 3 })).toEqual(samples([7500, 3]));
  });
});

describe('the slave status line', () => {
  const base = createAppStore(null, 1024).get();
  const none = { reach: null, readOnly: null };
  const network = { reach: 'network', readOnly: null };
  const settings = (patch: object) => ({ slaveSettings: { ...base.slaveSettings, ...patch } });
  it.each([
    ['stopped', { slaveRunning: false }, { state: 'Stopped', ...none, masters: null, rate: null }],
    ['listening, figures not in yet', { slaveRunning: true }, { state: 'Listening on 0.0.0.0:5020', ...network, masters: null, rate: null }],
    ['one master, slow', { slaveRunning: true, slaveStatus: { masters: 1, rate: 0.4 } }, { state: 'Listening on 0.0.0.0:5020', ...network, masters: '1 master connected', rate: '0.4 req/s' }],
    ['many masters, fast', { slaveRunning: true, slaveStatus: { masters: 64, rate: 12_345.4 } }, { state: 'Listening on 0.0.0.0:5020', ...network, masters: '64 masters connected', rate: '12,345 req/s' }],
    ['no master', { slaveRunning: true, slaveStatus: { masters: 0, rate: 0 } }, { state: 'Listening on 0.0.0.0:5020', ...network, masters: '0 masters connected', rate: '0.0 req/s' }],
    [
      'on loopback, read-only, before the back end answered',
      { slaveRunning: true, ...settings({ bindAddr: '127.0.0.1', readOnly: true }) },
      { state: 'Listening on 127.0.0.1:5020', reach: 'this machine only', readOnly: 'read-only', masters: null, rate: null },
    ],
    ['on IPv6 loopback', { slaveRunning: true, ...settings({ bindAddr: '::1' }) }, { state: 'Listening on [::1]:5020', reach: 'this machine only', readOnly: null, masters: null, rate: null }],
    [
      "the back end's answer is what the bar shows",
      { slaveRunning: true, slaveStatus: { masters: 0, rate: null, listening: '192.168.1.20:5020', reachableFromNetwork: true, readOnly: true } },
      { state: 'Listening on 192.168.1.20:5020', reach: 'network', readOnly: 'read-only', masters: '0 masters connected', rate: null },
    ],
    [
      'a serial line, which has no count of masters',
      { slaveRunning: true, slaveTransport: 'rtu' as const, slaveSerial: { ...base.slaveSerial, port: '/dev/ttyUSB1' }, slaveStatus: { masters: null, rate: 12 } },
      { state: 'Serving /dev/ttyUSB1', ...none, masters: null, rate: '12 req/s' },
    ],
  ])('%s', (_, patch, words) => {
    expect(slaveStatusWords({ ...base, ...patch })).toEqual(words);
  });

  it('reads only a running slave\'s answer', () => {
    expect(slaveStatusOf({ running: true, masters: 2, requests: 9 })).toEqual({ masters: 2, requests: 9 });
    expect(slaveStatusOf({ running: true, masters: null, requests: 9 })).toEqual({ masters: null, requests: 9 });
    expect(slaveStatusOf({ running: false, masters: 0, requests: 0 })).toBeNull();
    expect(slaveStatusOf({ running: true, masters: 0, requests: 1, listening: '127.0.0.1:5020', reachable_from_network: false, read_only: true })).toEqual({
      masters: 0,
      requests: 1,
      listening: '127.0.0.1:5020',
      reachableFromNetwork: false,
      readOnly: true,
    });
    expect(slaveStatusOf('Command slave_status not found')).toBeNull();
  });
});

describe('asking the slave for its status', () => {
  function rig(answers: unknown[]) {
    const { invoke, calls } = scriptedBackEnd({ slave_status: () => answers.shift() });
    const store = createAppStore(null, 1024);
    let now = 0;
    let tick: (() => void) | null = null;
    const timers: Timers = {
      now: () => now,
      setInterval: (fn) => ((tick = fn), 1),
      clearInterval: () => (tick = null),
    };
    const stop = watchSlaveStatus(store, invoke, timers);
    const settle = () => new Promise((r) => setTimeout(r, 0));
    return {
      store,
      calls,
      stop,
      settle,
      asking: () => tick !== null,
      async second() {
        now += 1000;
        tick?.();
        await settle();
      },
    };
  }

  it('asks once a second while slave mode shows a running slave, and turns the counter into a rate', async () => {
    const r = rig([
      { running: true, masters: 1, requests: 10 },
      { running: true, masters: 2, requests: 60 },
    ]);
    expect(r.asking()).toBe(false);
    r.store.set({ slaveRunning: true });
    expect(r.asking()).toBe(false);
    r.store.set({ mode: 'slave' });
    await r.settle();
    expect(r.store.get().slaveStatus).toEqual({ masters: 1, rate: null });
    await r.second();
    expect(r.store.get().slaveStatus).toEqual({ masters: 2, rate: 50 });
    expect(r.calls).toEqual([['slave_status', {}], ['slave_status', {}]]);

    r.store.set({ slaveRunning: false });
    expect(r.asking()).toBe(false);
    expect(r.store.get().slaveStatus).toBeNull();
    r.stop();
  });

  it('keeps where the back end says the slave listens, for the bar', async () => {
    const r = rig([{ running: true, masters: 0, requests: 0, listening: '[::1]:5020', reachable_from_network: false, read_only: true }]);
    r.store.set({ slaveRunning: true, mode: 'slave' });
    await r.settle();
    expect(r.store.get().slaveStatus).toEqual({ masters: 0, rate: null, listening: '[::1]:5020', reachableFromNetwork: false, readOnly: true });
    expect(slaveStatusWords(r.store.get())).toMatchObject({ state: 'Listening on [::1]:5020', reach: 'this machine only', readOnly: 'read-only' });
    r.stop();
  });

  it('follows the sizes of the units served, and leaves an unchanged list as it is', async () => {
    const units = [{ unit_id: 1, register_count: 100, requests: 0 }, { unit_id: 3, register_count: 3035, requests: 7 }];
    const r = rig([
      { running: true, masters: 0, requests: 0, units },
      { running: true, masters: 0, requests: 9, units },
    ]);
    r.store.set({ slaveRunning: true, mode: 'slave', slaveUnits: [{ unitId: 1, registerCount: 100 }, { unitId: 3, registerCount: 100 }] });
    await r.settle();
    const seen = r.store.get().slaveUnits;
    expect(seen).toEqual([{ unitId: 1, registerCount: 100 }, { unitId: 3, registerCount: 3035 }]);
    await r.second();
    expect(r.store.get().slaveUnits).toBe(seen);
    r.stop();
  });

  it('leaves the figures unknown with a back end that has no such command', async () => {
    const { invoke } = scriptedBackEnd({});
    const store = createAppStore(null, 1024);
    const stop = watchSlaveStatus(store, invoke);
    store.set({ slaveRunning: true, mode: 'slave' });
    await new Promise((r) => setTimeout(r, 0));
    expect(store.get().slaveStatus).toBeNull();
    stop();
  });
});
