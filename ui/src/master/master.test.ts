import { describe, expect, it } from 'vitest';
import type { RegisterBlock } from '../blocks/blocks';
import { manualTimers, scriptedBackEnd, type Handler } from '../shared/testing/scriptedBackEnd';
import { createAppStore, type AppStore } from '../shell/appState';
import type { CommandName } from '../wire';
import { readingFor, tagKey } from '../shared/readings';
import { buildRows } from '../tags/rows';
import { createMaster, pollTags, writeValue } from './master';
import { isStale } from './sessionHealth';

// A back end of scripted answers (a thrown string is the command's error text) and a
// poll timer that fires when the test says so.
function rig(handlers: Partial<Record<CommandName, Handler>>, blocks?: RegisterBlock[]) {
  const { invoke, calls } = scriptedBackEnd(handlers);
  const timers = manualTimers();
  const store: AppStore = createAppStore(null, 1024);
  if (blocks) store.set({ blocks });
  const master = createMaster(store, invoke, timers);
  const settle = () => new Promise((r) => setTimeout(r, 0));
  return {
    store,
    master,
    calls,
    settle,
    interval: () => timers.ms,
    polling: () => timers.fn !== null,
    async poll() {
      timers.fire();
      await settle();
    },
    log: () => store.get().log.entries().map((e) => `${e.direction} ${e.message}`),
  };
}

const voltage: RegisterBlock[] = [{ name: 'Voltage', address: 2999, quantity: 3, type: 'float32', area: 'holding' }];
const values = (...vs: (number | null)[]) => vs.map((v) => ({ Float64: v }));
/** A "read_tags" answer asked with failures; these reads name none. */
const answered = (readings: unknown[]) => ({ readings, failure: null });
/** The values of the last poll, in the order of the tags it was read for. */
const readValues = (store: AppStore) => {
  const { readings } = store.get().session;
  return readings.tags.map((t) => readingFor(readings, t)?.value);
};

describe('connecting and polling', () => {
  it('connects with the form and word order, logs the lines and reads at once', async () => {
    const r = rig({ connect: () => null, read_tags: () => answered(values(230.5, 1, 2)) }, voltage);
    r.store.set((s) => ({ tcpForm: { ...s.tcpForm, host: '10.0.0.5', port: 1502, pollInterval: 0 }, wordOrder: 'swapped' }));
    await r.master.connect();
    await r.settle();
    expect(r.calls[0]).toEqual([
      'connect',
      { config: { ip: '10.0.0.5', port: 1502, unit_id: 1, endianness: 'swapped', timeout_ms: 5000, retries: 0, auto_reconnect: true, reconnect_max_s: 10 } },
    ]);
    expect(r.calls[1]![1]).toMatchObject({ words: true });
    expect(r.calls[1]![1].tags).toHaveLength(3);
    expect((r.calls[1]![1].tags as unknown[])[0]).toMatchObject({ address: 2999, endianness: 'swapped' });
    expect(r.interval()).toBe(1000);
    expect(r.log()).toEqual(['info Connecting to 10.0.0.5:1502…', 'rx Connected', 'info Polling 3 values (6 registers) from 1 block every 1000ms']);
    expect(r.store.get().session).toMatchObject({ connected: true, connecting: false, pollCount: 1 });
    expect(readValues(r.store)).toEqual(values(230.5, 1, 2));
  });

  it.each<[string, number, number | null]>([
    ['the shortest', 1, 1],
    ['the longest', 300, 300],
    ['none', 0, null],
    ['over five minutes', 301, null],
    ['a fraction', 2.5, null],
  ])('sends the longest retry pause when it is %s allowed, and nothing when out of range', async (_, reconnectMaxS, sent) => {
    const r = rig({ connect: () => null, connect_rtu: () => null, read_tags: () => answered(values()) });
    r.store.set((s) => ({
      tcpForm: { ...s.tcpForm, reconnectMaxS },
      masterSerial: { ...s.masterSerial, port: '/dev/ttyUSB0', reconnectMaxS },
    }));
    await r.master.connect();
    await r.master.connectRtu();
    const configs = r.calls.filter(([c]) => c === 'connect' || c === 'connect_rtu').map(([, a]) => (a.config ?? a.settings) as Record<string, unknown>);
    expect(configs.map((c) => c.reconnect_max_s)).toEqual(sent === null ? [] : [sent, sent]);
  });

  it('logs a failed connect once and stays idle', async () => {
    const r = rig({ connect: () => { throw 'Connection failed: Connection refused (os error 111)'; } });
    await r.master.connect();
    expect(r.store.get().session).toMatchObject({ connected: false, connecting: false, error: 'Connection failed: Connection refused (os error 111)' });
    expect(r.log()).toEqual(['info Connecting to 127.0.0.1:502…', 'error Connection failed: Connection refused (os error 111)']);
    expect(r.polling()).toBe(false);
  });

  it('ignores the late outcome of a cancelled connect', async () => {
    let answer: (v: unknown) => void = () => {};
    const r = rig({ connect: () => new Promise((res) => (answer = res)) });
    const attempt = r.master.connect();
    expect(r.store.get().session.connecting).toBe(true);
    r.master.cancel();
    expect(r.store.get().session).toMatchObject({ connecting: false, connected: false, cancelled: true });
    answer(null);
    await attempt;
    expect(r.store.get().session.connected).toBe(false);
    expect(r.polling()).toBe(false);
    expect(r.log()).toEqual(['info Connecting to 127.0.0.1:502…', 'info Connection cancelled']);
  });

  it('ignores the late outcome of an RTU connect that a disconnect overtook', async () => {
    let answer: (v: unknown) => void = () => {};
    const r = rig({ connect_rtu: () => new Promise((res) => (answer = res)), disconnect: () => null });
    r.store.set((s) => ({ masterSerial: { ...s.masterSerial, port: '/dev/ttyUSB0' } }));
    const attempt = r.master.connectRtu();
    await r.master.disconnect();
    answer(null);
    await attempt;
    expect(r.store.get().session.connected).toBe(false);
    expect(r.polling()).toBe(false);
    expect(r.log().some((l) => l.includes('RTU connected'))).toBe(false);
  });

  it('logs an error text once while it repeats, keeps the last values, and again after a success', async () => {
    const timeout = { kind: 'timeout', code: 0, function: 3, address: 2999, count: 6, unit_id: 1, text: 'No answer within 5000 ms: FC3 at 2999, 6 registers' };
    let answer: () => unknown = () => answered(values(1, 2, 3));
    const r = rig({ connect: () => null, read_tags: () => answer(), disconnect: () => null }, voltage);
    await r.master.connect();
    await r.settle();
    expect(r.calls.find((c) => c[0] === 'read_tags')![1]).toMatchObject({ words: true, failures: true });
    // The device goes silent: every tag comes back without a value, and the read says why.
    answer = () => ({ readings: values(null, null, null), failure: timeout });
    await r.poll();
    await r.poll();
    expect(r.store.get().session).toMatchObject({ connected: true, error: `Read failed: ${timeout.text}`, pollCount: 1 });
    expect(readValues(r.store)).toEqual(values(1, 2, 3));
    answer = () => {
      throw 'Not connected';
    };
    await r.poll();
    await r.poll();
    // Some values: a success; the tag not read keeps its last value, marked stale.
    answer = () => answered(values(4, null, 6));
    await r.poll();
    const s = r.store.get().session;
    expect(s).toMatchObject({ error: null, pollCount: 2 });
    expect(readValues(r.store)).toEqual(values(4, 2, 6));
    expect(pollTags(r.store.get()).map((t) => isStale(s, tagKey(t)))).toEqual([false, true, false]);
    answer = () => ({ readings: values(null, null, null), failure: timeout });
    await r.poll();
    await r.poll();
    expect(r.log().filter((l) => l.startsWith('error'))).toEqual([`error Read failed: ${timeout.text}`, 'error Not connected', `error Read failed: ${timeout.text}`]);
  });

  it('disconnects: stops polling, logs at once, clears values and count, keeps latency and error', async () => {
    let done: (v: unknown) => void = () => {};
    const r = rig({ connect: () => null, read_tags: () => answered(values(1, 2, 3)), disconnect: () => new Promise((res) => (done = res)) }, voltage);
    await r.master.connect();
    await r.settle();
    r.store.set((s) => ({ session: { ...s.session, error: 'Write failed: x', latency: 12 } }));
    const leaving = r.master.disconnect();
    expect(r.polling()).toBe(false);
    expect(r.log().at(-1)).toBe('info Disconnected');
    expect(r.store.get().session.connected).toBe(true);
    done(null);
    await leaving;
    expect(r.store.get().session).toMatchObject({ connected: false, pollCount: 0, latency: 12, error: 'Write failed: x' });
    expect(readValues(r.store)).toEqual([]);
  });

  it('polls a fixed second over a serial line; without serial commands the flows say so', async () => {
    const r = rig({ connect_rtu: () => null, read_tags: () => answered(values(1, 2, 3)) }, voltage);
    await r.master.connectRtu();
    r.store.set((s) => ({ masterSerial: { ...s.masterSerial, port: '/dev/ttyUSB0', unitId: 4 } }));
    await r.master.connectRtu();
    expect(r.calls.find((c) => c[0] === 'connect_rtu')![1]).toEqual({
      serial_config: { port_name: '/dev/ttyUSB0', baud_rate: 9600, data_bits: 8, stop_bits: 1, parity: 'none' },
      unit_id: 4,
      settings: { timeout_ms: 5000, retries: 0, auto_reconnect: true, reconnect_max_s: 10 },
    });
    expect(r.interval()).toBe(1000);
    expect(r.log()).toEqual([
      'error No serial port selected',
      'info Connecting RTU /dev/ttyUSB0 @ 9600 baud…',
      'rx RTU connected',
      'info Polling 3 values (6 registers) from 1 block via RTU',
    ]);

    const bare = rig({});
    bare.store.set((s) => ({ masterSerial: { ...s.masterSerial, port: 'COM3' } }));
    await bare.master.refreshSerialPorts();
    await bare.master.autoDetect();
    await bare.master.connectRtu();
    expect(bare.store.get().serialPorts).toEqual([]);
    expect(bare.log()).toEqual([
      'info Auto-detecting RTU on COM3...',
      'error Auto-detect error: Command auto_detect_rtu not found',
      'info Connecting RTU COM3 @ 9600 baud…',
      'error RTU connect failed: Command connect_rtu not found',
    ]);
  });

  it('takes a detected serial setting, or says none was found', async () => {
    let found: unknown = { baud_rate: 19200, parity: 'even', stop_bits: 2, data_bits: 7 };
    const r = rig({ auto_detect_rtu: () => found });
    await r.master.autoDetect();
    found = null;
    await r.master.autoDetect();
    expect(r.store.get().masterSerial).toMatchObject({ baudRate: 19200, parity: 'even', stopBits: 2, dataBits: 7 });
    expect(r.log().filter((l) => !l.startsWith('info'))).toEqual(['rx Detected: 19200 baud, even parity, 2 stop', 'error Auto-detect failed: no valid config found']);
    expect(r.store.get().detecting).toBe(false);
  });
});

describe('writes', () => {
  const target = { name: 'Voltage_2999', address: 2999, type: 'float32', area: 'holding', valueText: '230.5' };

  it.each([
    ['12.5', 'float32', 12.5],
    [' -3e2 ', 'int16', -300],
    ['0x1F', 'uint16', 31],
    ['true', 'bool', 1],
    ['false', 'bool', 0],
    ['230.5', 'bool', 230.5], // Bool chosen, no button pressed: the text's number
    ['abc', 'float32', null],
    ['true', 'float32', null],
  ])('writes %j as %s with the value %j, then reads and closes', async (text, dialogType, value) => {
    // A text that is no number goes as null, and the back end's reader refuses it.
    const write_tag: Handler = (args) => {
      if (args.value === null) throw 'invalid args `value` for command `write_tag`: invalid type: null, expected f64';
      return null;
    };
    const r = rig({ write_tag, read_tags: () => answered(values(12.5, 1, 2)) }, voltage);
    r.store.set({ writeTarget: target });
    await r.master.write(text, dialogType);
    expect(r.calls[0]).toEqual([
      'write_tag',
      { tag: { name: 'Voltage_2999', address: 2999, type: 'float32', scale: 1, register_area: 'holding' }, value },
    ]);
    expect(r.calls[1]![0]).toBe('read_tags');
    expect(r.log()[0]).toBe(`tx Write ${text} (${dialogType}) to Voltage_2999`);
    expect(r.store.get().writeTarget).toBeNull();
    expect(r.store.get().session.pollCount).toBe(1);
  });

  it('logs one line when both the write and the read after it fail alike', async () => {
    const notConnected = rig({ write_tag: () => { throw 'Not connected'; }, read_tags: () => { throw 'Not connected'; } }, voltage);
    notConnected.store.set({ writeTarget: target });
    await notConnected.master.write('1', 'float32');
    expect(notConnected.log()).toEqual(['tx Write 1 (float32) to Voltage_2999', 'error Not connected']);
    expect(notConnected.store.get().session).toMatchObject({ error: 'Not connected', writeError: 'Not connected' });
  });

  it('a write that ends after its dialog was cancelled leaves the dialog opened since alone', async () => {
    let finish: (v: unknown) => void = () => {};
    const r = rig({ write_tag: () => new Promise((res) => (finish = res)), read_tags: () => answered(values(1, 2, 3)) }, voltage);
    r.store.set({ writeTarget: target });
    const writing = r.master.write('5', 'float32');
    r.store.set({ writeTarget: null }); // Cancel
    const next = { ...target, name: 'Voltage_3001', address: 3001 };
    r.store.set({ writeTarget: next });
    finish(null);
    await writing;
    expect(r.store.get().writeTarget).toBe(next);
  });

  it('keeps a failed write in the status bar through the reads after it, until the next write', async () => {
    let refuse = true;
    const r = rig({
      write_tag: () => {
        if (refuse) throw 'Device rejected write (exception 2) — device may not support this address';
        return null;
      },
      read_tags: () => answered(values(1, 2, 3)),
    }, voltage);
    r.store.set({ writeTarget: target });
    await r.master.write('5', 'float32');
    await r.master.read();
    await r.master.read();
    expect(r.store.get().session).toMatchObject({ error: null, writeError: 'Device rejected write (exception 2) — device may not support this address' });
    refuse = false;
    r.store.set({ writeTarget: target });
    await r.master.write('6', 'float32');
    expect(r.store.get().session.writeError).toBeNull();
    expect(r.log().filter((l) => l.startsWith('error'))).toHaveLength(1);
  });

  it('sends a text row as uint16, the type the back end reads it with', async () => {
    const r = rig({ write_tag: () => null, read_tags: () => answered([]) }, voltage);
    r.store.set({ writeTarget: { ...target, type: 'string' } });
    await r.master.write('16706', 'string');
    expect((r.calls[0]![1].tag as { type: string }).type).toBe('uint16');
  });
});

describe('writes of what a row reads', () => {
  it.each([
    ['input', 'Input registers are read-only'],
    ['discrete', 'Discrete inputs are read-only'],
  ])('refuses a row of the %s area with a line, sending nothing', async (area, text) => {
    const r = rig({ write_tag: () => null, read_tags: () => answered([]) }, voltage);
    r.store.set({ writeTarget: { name: 'X_000', address: 0, type: 'uint16', area, valueText: '' } });
    await r.master.write('1', 'uint16');
    expect(r.calls).toEqual([]);
    expect(r.log()).toEqual([`error ${text}: nothing was written to X_000`]);
    expect(r.store.get().writeTarget).toBeNull();
  });

  it.each([
    ['-9007199254740993', 'int64', '-9007199254740993'],
    ['+18446744073709551615', 'uint64', '18446744073709551615'],
    ['0xFFFFFFFFFFFFFFFF', 'uint64', '18446744073709551615'],
    ['1e3', 'int64', 1000], // not a whole-number text: the number, as for other types
    ['9007199254740993', 'float64', 9007199254740992],
  ])('sends %j for a %s row as %j', (text, type, sent) => {
    expect(writeValue(text, type, type)).toBe(sent);
  });

  it("writes the row's own tag, its order and unit included", async () => {
    const r = rig({ write_tag: () => null, read_tags: () => answered([]) });
    const tag = { name: 'E_000', address: 0, type: 'uint64', scale: 1, register_area: 'holding', endianness: 'little_swapped', unit_id: 4 };
    r.store.set({ writeTarget: { name: 'E_000', address: 0, type: 'uint64', area: 'holding', valueText: '', tag } });
    await r.master.write('18446744073709551615', 'uint64');
    expect(r.calls[0]).toEqual(['write_tag', { tag, value: '18446744073709551615' }]);
  });
});

describe('edits while connected', () => {
  // A device whose every register holds its own offset, read whatever the type.
  const device: Handler = (args) => answered((args.tags as { address: number }[]).map((t) => ({ value: { Float64: t.address }, words: [t.address] })));
  const shownValues = (store: AppStore) => buildRows(store.get().blocks, store.get().session.readings, { format: 'dec', addressing: 'offset' as const, wordOrder: store.get().wordOrder }).map((row) => `${row.name}=${row.value}`);
  const current: RegisterBlock = { name: 'Current', address: 3005, quantity: 1, type: 'uint16', area: 'holding' };

  it('polls the blocks as they are at each poll: added, removed, retyped, reordered', async () => {
    const r = rig({ connect: () => null, read_tags: device, write_tag: () => null }, voltage);
    await r.master.connect();
    await r.settle();
    const polled = () => (r.calls.filter((c) => c[0] === 'read_tags').at(-1)![1].tags as { name: string; type: string; endianness: string }[]).map((t) => `${t.name}:${t.type}:${t.endianness}`);
    r.store.set((s) => ({ blocks: [...s.blocks, current] }));
    // Until the next poll the new block has no value; the others keep theirs.
    expect(shownValues(r.store)).toEqual(['Voltage_2999=2999', 'Voltage_3001=3001', 'Voltage_3003=3003', 'Current_3005=—']);
    await r.poll();
    expect(polled()).toEqual(['Voltage_2999:float32:big', 'Voltage_3001:float32:big', 'Voltage_3003:float32:big', 'Current_3005:uint16:big']);
    expect(shownValues(r.store).at(-1)).toBe('Current_3005=3005');

    r.store.set({ blocks: [{ ...current, type: 'int32' }], wordOrder: 'little_swapped' });
    expect(shownValues(r.store)).toEqual(['Current_3005=—']);
    await r.poll();
    expect(polled()).toEqual(['Current_3005:int32:little_swapped']);
    expect(shownValues(r.store)).toEqual(['Current_3005=3005']);
  });

  it('removing the first block leaves every other row its own value, before and after a write', async () => {
    const r = rig({ connect: () => null, read_tags: device, write_tag: () => null }, [...voltage, current]);
    await r.master.connect();
    await r.settle();
    r.store.set((s) => ({ blocks: s.blocks.slice(1) }));
    expect(shownValues(r.store)).toEqual(['Current_3005=3005']);
    const row = buildRows(r.store.get().blocks, r.store.get().session.readings, { format: 'dec', addressing: 'offset' as const })[0]!;
    r.store.set({ writeTarget: { name: row.name, address: row.registerAddress, type: row.type, area: row.area, valueText: row.value, tag: row.tag } });
    await r.master.write('7', 'uint16');
    expect(shownValues(r.store)).toEqual(['Current_3005=3005']);
    await r.poll();
    expect(shownValues(r.store)).toEqual(['Current_3005=3005']);
  });

  it('keeps an answer to the blocks before an edit away from the rows after it', async () => {
    const pending: ((v: unknown) => void)[] = [];
    const r = rig({ connect: () => null, read_tags: () => new Promise((res) => pending.push(res)) }, [...voltage, current]);
    await r.master.connect();
    r.store.set({ blocks: [current] });
    // The poll was sent for Voltage and Current; its answer is matched to those tags.
    pending[0]!(answered([...values(1, 2, 3), { Float64: 42 }]));
    await r.settle();
    expect(shownValues(r.store)).toEqual(['Current_3005=42']);
  });
});

describe('slow devices', () => {
  it('skips ticks while a poll read is outstanding, and a new connection does not wait for an old read', async () => {
    const pending: ((v: unknown) => void)[] = [];
    const r = rig({ connect: () => null, read_tags: () => new Promise((res) => pending.push(res)), disconnect: () => null }, voltage);
    await r.master.connect();
    await r.poll();
    await r.poll();
    expect(r.calls.filter((c) => c[0] === 'read_tags')).toHaveLength(1);
    pending[0]!(answered(values(1, 2, 3)));
    await r.settle();
    await r.poll();
    expect(r.calls.filter((c) => c[0] === 'read_tags')).toHaveLength(2);
    await r.master.disconnect();
    await r.master.connect();
    expect(r.calls.filter((c) => c[0] === 'read_tags')).toHaveLength(3);
    // The read of the old connection arrives late and changes nothing.
    pending[1]!(answered(values(7, 7, 7)));
    await r.settle();
    expect(readValues(r.store)).toEqual([]);
  });
});
