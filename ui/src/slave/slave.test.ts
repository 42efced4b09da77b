import { describe, expect, it } from 'vitest';
import type { EventHandler } from '../bridge';
import { manualTimers, scriptedBackEnd, type Handler } from '../shared/testing/scriptedBackEnd';
import { createAppStore } from '../shell/appState';
import type { CommandName } from '../wire';
import type { Listen } from '../wire';
import { createSlave, raiseRegisterCount } from './slave';

// A back end of scripted answers (a thrown string is the command's error text), an
// event source the test fires, and a refresh timer that ticks when the test says so.
function rig(handlers: Partial<Record<CommandName, Handler>>, beforeStop?: () => Promise<void>) {
  const { invoke, calls } = scriptedBackEnd(handlers);
  const listeners = new Map<string, EventHandler>();
  const listen: Listen = (event, handler) => {
    listeners.set(event, handler);
    return () => listeners.delete(event);
  };
  const timer = manualTimers();
  const store = createAppStore(null, 1024);
  store.set({ mode: 'slave' });
  const slave = createSlave(store, invoke, listen, { timers: timer, beforeStop });
  const settle = () => new Promise((r) => setTimeout(r, 0));
  return {
    store,
    slave,
    calls,
    timer,
    settle,
    names: () => calls.map((c) => c[0]),
    subscribed: () => listeners.has('slave-log'),
    emit(...payloads: unknown[]) {
      for (const p of payloads) listeners.get('slave-log')?.(p);
    },
    async tick() {
      timer.fire();
      await settle();
    },
    log: () => store.get().log.entries().map((e) => `${e.direction} ${e.message}`),
  };
}

/** A back end whose register table the test sets between reads. */
function table(words: number[]) {
  const t = { words, started: true };
  const handlers: Partial<Record<CommandName, Handler>> = {
    slave_start: () => null,
    slave_start_rtu: () => null,
    slave_stop: () => null,
    slave_read_registers: () => {
      if (!t.started) throw 'Slave not running';
      return [...t.words];
    },
    slave_write_register: ({ address, value }) => {
      t.words[address as number] = value as number;
      return null;
    },
  };
  return { t, handlers };
}

describe('starting the server', () => {
  it('starts over TCP with the form, logs the line and shows the first read', async () => {
    const { handlers } = table([0, 0, 7]);
    const r = rig(handlers);
    r.store.set((s) => ({ slaveSettings: { ...s.slaveSettings, port: 1502, unitId: 9, registerCount: 3 } }));
    await r.slave.start();
    expect(r.calls.slice(0, 2)).toEqual([
      ['slave_start', { config: { port: 1502, unit_id: 9, register_count: 3, bind_addr: '0.0.0.0' } }],
      ['slave_read_registers', { start: 0, count: 3 }],
    ]);
    expect(r.log()).toEqual(['info Slave TCP server started on 0.0.0.0:1502 (reachable from the network; 3 registers)']);
    expect(r.store.get()).toMatchObject({ slaveRunning: true, slaveRegisters: [0, 0, 7] });
  });

  it('with "Answer any unit id" off, asks the server to answer only its unit id', async () => {
    const r = rig(table([0]).handlers);
    r.store.set((s) => ({ slaveSettings: { ...s.slaveSettings, port: 1502, unitId: 9, registerCount: 1, answerAnyUnit: false } }));
    await r.slave.start();
    expect(r.calls[0]).toEqual([
      'slave_start',
      { config: { port: 1502, unit_id: 9, register_count: 1, bind_addr: '0.0.0.0', answer_any_unit: false } },
    ]);
  });

  it('sends where to listen, the masters let in and read-only, and names them in the start line', async () => {
    const r = rig(table([0, 0, 0]).handlers);
    const reach = { bindAddr: '127.0.0.1', allowedMasters: ' 127.0.0.1, ::1 ,', readOnly: true };
    r.store.set((s) => ({ slaveSettings: { ...s.slaveSettings, port: 1502, registerCount: 3, ...reach } }));
    await r.slave.start();
    expect(r.calls[0]).toEqual([
      'slave_start',
      { config: { port: 1502, unit_id: 1, register_count: 3, bind_addr: '127.0.0.1', allowed_masters: ['127.0.0.1', '::1'], read_only: true } },
    ]);
    expect(r.log()).toEqual(['info Slave TCP server started on 127.0.0.1:1502 (this machine only; 3 registers; read-only; masters 127.0.0.1, ::1 only)']);
  });

  it('an IPv6 listen address is shown in brackets', async () => {
    const r = rig(table([0]).handlers);
    r.store.set((s) => ({ slaveSettings: { ...s.slaveSettings, port: 1502, registerCount: 1, bindAddr: '::1' } }));
    await r.slave.start();
    expect(r.log()).toEqual(['info Slave TCP server started on [::1]:1502 (this machine only; 1 registers)']);
  });

  it('does not start while an allowed master is not an IP address (the field says why)', async () => {
    const r = rig(table([0]).handlers);
    r.store.set((s) => ({ slaveSettings: { ...s.slaveSettings, allowedMasters: '10.0.0.5, plc-1' } }));
    await r.slave.start();
    expect(r.calls).toEqual([]);
    expect(r.store.get().slaveRunning).toBe(false);
  });

  it("lists the machine's own addresses for the form, and none from a back end without the command", async () => {
    const lo = { address: '127.0.0.1', interface: 'lo', loopback: true };
    const eth = { address: '192.168.1.20', interface: 'eth0', loopback: false };
    const r = rig({ list_local_addresses: () => [lo, { address: 7 }, eth] });
    await r.slave.listAddresses();
    expect(r.store.get().localAddresses).toEqual([lo, eth]);
    const old = rig({});
    await old.slave.listAddresses();
    expect(old.store.get().localAddresses).toEqual([]);
  });

  it('starts a serial slave with the serial settings and its unit id', async () => {
    const { handlers } = table([0, 0]);
    const r = rig(handlers);
    r.store.set((s) => ({
      slaveTransport: 'rtu',
      slaveSettings: { ...s.slaveSettings, registerCount: 2, unitId: 7 },
      slaveSerial: { port: '/dev/pts/7', baudRate: 19200, dataBits: 7, stopBits: 2, parity: 'even' },
    }));
    await r.slave.start();
    expect(r.calls[0]).toEqual([
      'slave_start_rtu',
      {
        serial_config: { port_name: '/dev/pts/7', baud_rate: 19200, data_bits: 7, stop_bits: 2, parity: 'even' },
        register_count: 2,
        unit_id: 7,
      },
    ]);
    expect(r.log()).toEqual(['info Slave RTU server started on /dev/pts/7 @ 19200 baud (2 registers)']);
    expect(r.store.get().slaveRunning).toBe(true);
  });

  it('a serial start without a port logs it and issues no command', async () => {
    const r = rig(table([]).handlers);
    r.store.set({ slaveTransport: 'rtu' });
    await r.slave.start();
    expect(r.calls).toEqual([]);
    expect(r.log()).toEqual(['error No serial port selected']);
    expect(r.store.get().slaveRunning).toBe(false);
  });

  it.each([
    ['the start fails', 'slave_start', false, []],
    // The server is up: it stays shown as running with an empty table.
    ['the first read fails', 'slave_read_registers', true, ['info Slave TCP server started on 0.0.0.0:5020 (reachable from the network; 100 registers)']],
  ] as const)('when %s, logs the error; running is %s', async (_, failing, running, before) => {
    const { handlers } = table([0]);
    handlers[failing] = () => {
      throw 'Address already in use (os error 98)';
    };
    const r = rig(handlers);
    await r.slave.start();
    expect(r.log()).toEqual([...before, 'error Slave start failed: Address already in use (os error 98)']);
    expect(r.store.get().slaveRunning).toBe(running);
  });
});

describe('the refresh loop', () => {
  it('logs every register that changed since the previous refresh, after a first refresh that only takes the snapshot', async () => {
    const { t, handlers } = table([0, 0, 0, 0, 0, 0]);
    const r = rig(handlers);
    r.store.set((s) => ({ slaveSettings: { ...s.slaveSettings, registerCount: 6, refreshMs: 250 } }));
    await r.slave.start();
    expect(r.timer.ms).toBe(250);
    t.words[1] = 9; // before the first refresh: the snapshot is still empty
    await r.tick();
    expect(r.log()).toHaveLength(1);
    expect(r.store.get().slaveRegisters).toEqual([0, 9, 0, 0, 0, 0]);
    t.words[5] = 1234;
    t.words[0] = 65535;
    await r.tick();
    await r.tick(); // nothing new
    expect(r.log().slice(1)).toEqual(['rx Reg 0 changed: 0 -> 65535 (0xFFFF)', 'rx Reg 5 changed: 0 -> 1234 (0x04D2)']);
    expect(r.store.get().slaveRegisters).toEqual([65535, 9, 0, 0, 0, 1234]);
  });

  it('shows the server log lines as rx lines while it runs in slave mode', async () => {
    const r = rig(table([0]).handlers);
    expect(r.subscribed()).toBe(false);
    await r.slave.start();
    r.emit({ message: 'Read 10 holding registers at 0', function_code: 3 }, { message: 'Write register 5 = 1234' }, { no: 'message' });
    await r.settle();
    expect(r.log().slice(1)).toEqual(['rx Read 10 holding registers at 0', 'rx Write register 5 = 1234']);
  });

  it('reads and listens only while slave mode is shown and the server runs', async () => {
    const { t, handlers } = table([0, 0]);
    const r = rig(handlers);
    r.store.set((s) => ({ slaveSettings: { ...s.slaveSettings, registerCount: 2 } }));
    expect(r.timer.fn).toBeNull();
    await r.slave.start();
    await r.tick();
    r.store.set({ mode: 'master' });
    expect([r.timer.fn, r.subscribed()]).toEqual([null, false]);
    t.words[1] = 3; // while master mode is shown: logged when slave mode returns
    r.store.set({ mode: 'slave' });
    expect(r.subscribed()).toBe(true);
    await r.tick();
    expect(r.log().at(-1)).toBe('rx Reg 1 changed: 0 -> 3 (0x0003)');
    await r.slave.stop();
    expect([r.timer.fn, r.subscribed()]).toEqual([null, false]);
  });

  it('is set up again when the interval or the register count changes, and not for other changes', async () => {
    const r = rig(table([0]).handlers);
    await r.slave.start();
    const started = r.timer.started;
    r.store.set({ slavePage: 1, narrow: true });
    expect(r.timer.started).toBe(started);
    r.store.set((s) => ({ slaveSettings: { ...s.slaveSettings, refreshMs: 1000 } }));
    expect([r.timer.started, r.timer.ms]).toEqual([started + 1, 1000]);
    r.store.set((s) => ({ slaveSettings: { ...s.slaveSettings, registerCount: 20 } }));
    await r.tick();
    expect(r.calls.at(-1)).toEqual(['slave_read_registers', { start: 0, count: 20 }]);
  });

  it.each([
    [0, 100],
    [40, 100],
    [Number.NaN, 100],
    [700, 700],
  ])('an interval of %s ms reads every %s ms', async (ms, every) => {
    const r = rig(table([0]).handlers);
    r.store.set((s) => ({ slaveSettings: { ...s.slaveSettings, refreshMs: ms } }));
    await r.slave.start();
    expect(r.timer.ms).toBe(every);
  });

  it('ignores failed reads and drops a read that lands after the stop', async () => {
    const { t, handlers } = table([1, 2]);
    let release: (() => void) | null = null;
    const r = rig({
      ...handlers,
      slave_read_registers: (args) => {
        if (release === null) return handlers.slave_read_registers!(args);
        return new Promise((resolve) => (release = () => resolve([8, 8])));
      },
    });
    r.store.set((s) => ({ slaveSettings: { ...s.slaveSettings, registerCount: 2 } }));
    await r.slave.start();
    t.started = false;
    await r.tick();
    expect(r.store.get().slaveRegisters).toEqual([1, 2]);
    expect(r.log()).toHaveLength(1);
    t.started = true;
    release = () => {};
    await r.tick(); // a slow read, still outstanding
    await r.slave.stop();
    (release as () => void)();
    await r.settle();
    expect(r.store.get().slaveRegisters).toEqual([]);
  });

  it('compares the first refresh of a new run with the last one of the earlier run when the sizes match', async () => {
    const { t, handlers } = table([0, 0]);
    const r = rig(handlers);
    r.store.set((s) => ({ slaveSettings: { ...s.slaveSettings, registerCount: 2 } }));
    await r.slave.start();
    t.words = [5, 5];
    await r.tick();
    await r.slave.stop();
    t.words = [0, 5]; // the new server's fresh table
    await r.slave.start();
    await r.tick();
    expect(r.log().at(-1)).toBe('rx Reg 0 changed: 5 -> 0 (0x0000)');
    // Another size: nothing to compare with.
    await r.slave.stop();
    r.store.set((s) => ({ slaveSettings: { ...s.slaveSettings, registerCount: 3 } }));
    t.words = [1, 1, 1];
    await r.slave.start();
    await r.tick();
    expect(r.log().at(-1)).toBe('info Slave TCP server started on 0.0.0.0:5020 (reachable from the network; 3 registers)');
  });
});

describe('stopping the server', () => {
  it('stops the simulation first, then the server, and empties the table', async () => {
    const { handlers } = table([0]);
    const order: string[] = [];
    const r = rig(handlers, async () => {
      order.push(`before stop, calls so far: ${r.names().join(' ')}`);
    });
    await r.slave.start();
    await r.slave.stop();
    expect(order).toEqual(['before stop, calls so far: slave_start slave_read_registers']);
    expect(r.names().at(-1)).toBe('slave_stop');
    expect(r.store.get()).toMatchObject({ slaveRunning: false, slaveRegisters: [] });
    expect(r.log().at(-1)).toBe('info Slave server stopped');
  });

  it('a template that needs more registers raises the count, never lowers it', () => {
    const store = createAppStore(null, 1024);
    raiseRegisterCount(store, 80);
    expect(store.get().slaveSettings.registerCount).toBe(100);
    raiseRegisterCount(store, 136);
    expect(store.get().slaveSettings.registerCount).toBe(136);
  });

  it('a failed stop logs the error and stays running', async () => {
    const { handlers } = table([4]);
    const r = rig({ ...handlers, slave_stop: () => { throw 'no back end'; } });
    await r.slave.start();
    await r.slave.stop();
    expect(r.log().at(-1)).toBe('error Slave stop failed: no back end');
    expect(r.store.get()).toMatchObject({ slaveRunning: true, slaveRegisters: [4] });
  });

  it('a restart with fewer registers shows the last page that still exists', async () => {
    const { t, handlers } = table(new Array(150).fill(0));
    const r = rig(handlers);
    r.store.set((s) => ({ slaveSettings: { ...s.slaveSettings, registerCount: 150 } }));
    await r.slave.start();
    r.store.set({ slavePage: 2 });
    await r.slave.stop();
    t.words = new Array(60).fill(0);
    r.store.set((s) => ({ slaveSettings: { ...s.slaveSettings, registerCount: 60 } }));
    await r.slave.start();
    expect(r.store.get().slavePage).toBe(1);
  });
});

describe('editing a register', () => {
  it('writes, shows the value and logs the local write', async () => {
    const { t, handlers } = table([0, 0, 0]);
    const r = rig(handlers);
    r.store.set((s) => ({ slaveSettings: { ...s.slaveSettings, registerCount: 3 } }));
    await r.slave.start();
    await r.slave.write(2, 4660);
    expect(r.calls.at(-1)).toEqual(['slave_write_register', { address: 2, value: 4660 }]);
    expect(r.store.get().slaveRegisters).toEqual([0, 0, 4660]);
    expect(t.words).toEqual([0, 0, 4660]);
    expect(r.log().at(-1)).toBe('tx Local write reg 2 = 4660 (0x1234)');
  });

  it('logs a refused write and leaves the table as it was', async () => {
    const { handlers } = table([3]);
    const r = rig({
      ...handlers,
      slave_write_register: () => {
        throw 'invalid args `value` for command `slave_write_register`: expected an integer';
      },
    });
    r.store.set((s) => ({ slaveSettings: { ...s.slaveSettings, registerCount: 1 } }));
    await r.slave.start();
    await r.slave.write(0, 12.5);
    expect(r.log().at(-1)).toBe('error Write reg 0 failed: invalid args `value` for command `slave_write_register`: expected an integer');
    expect(r.store.get().slaveRegisters).toEqual([3]);
  });

  it('a write the next refresh reads back is logged as a change', async () => {
    const { handlers } = table([0, 0]);
    const r = rig(handlers);
    r.store.set((s) => ({ slaveSettings: { ...s.slaveSettings, registerCount: 2 } }));
    await r.slave.start();
    await r.tick();
    await r.slave.write(1, 77);
    await r.tick();
    expect(r.log().slice(-2)).toEqual(['tx Local write reg 1 = 77 (0x004D)', 'rx Reg 1 changed: 0 -> 77 (0x004D)']);
  });
});

/** A back end with the four tables, whose writes the test answers one at a time. */
function fourTables(size: number) {
  const t: Record<string, number[]> = {
    holding: Array(size).fill(0),
    input: Array(size).fill(0),
    coil: Array(size).fill(0),
    discrete: Array(size).fill(0),
  };
  const answers: Array<() => void> = [];
  let held = false;
  const handlers: Partial<Record<CommandName, Handler>> = {
    slave_start: () => null,
    slave_stop: () => null,
    slave_read_registers: ({ area }) => [...t[(area as string) ?? 'holding']!],
    slave_write_register: ({ address, value, area }) => {
      const apply = () => (t[(area as string) ?? 'holding']![address as number] = value as number);
      if (!held) return apply(), null;
      return new Promise<null>((resolve) => answers.push(() => (apply(), resolve(null))));
    },
  };
  return {
    t,
    handlers,
    hold: () => (held = true),
    answerNext: async () => {
      answers.shift()?.();
      await new Promise((r) => setTimeout(r, 0));
    },
  };
}

describe('the tables and their writes', () => {
  it('writes the commits of a fast typist in order, so the register ends at the last one', async () => {
    const b = fourTables(8);
    const r = rig(b.handlers);
    r.store.set((s) => ({ slaveSettings: { ...s.slaveSettings, registerCount: 8 } }));
    await r.slave.start();
    b.hold();
    const done = [2, 28, 281, 2810, 28101].map((v) => r.slave.write(5, v));
    // A refresh that lands while the writes are on their way does not bring back an older word.
    await b.answerNext();
    await r.tick();
    await b.answerNext();
    await Promise.all(done);
    const writes = r.calls.filter((c) => c[0] === 'slave_write_register').map((c) => c[1].value);
    expect(writes).toEqual([2, 28101]);
    expect(b.t.holding![5]).toBe(28101);
    expect(r.store.get().slaveRegisters[5]).toBe(28101);
    expect(r.log().at(-1)).toBe('tx Local write reg 5 = 28101 (0x6DC5)');
  });

  it('reads the chosen table at once and on every refresh, and writes a coil with its table', async () => {
    const b = fourTables(4);
    const r = rig(b.handlers);
    r.store.set((s) => ({ slaveSettings: { ...s.slaveSettings, registerCount: 4 } }));
    await r.slave.start();
    b.t.coil![2] = 1;
    r.store.set({ slaveTab: 'coil' });
    await r.settle();
    expect(r.calls.at(-1)).toEqual(['slave_read_registers', { start: 0, count: 4, area: 'coil' }]);
    expect(r.store.get().slaveAreaTable).toEqual({ area: 'coil', words: [0, 0, 1, 0] });

    await r.slave.write(3, 1, 'coil');
    expect(r.calls.at(-1)).toEqual(['slave_write_register', { address: 3, value: 1, area: 'coil' }]);
    expect(r.store.get().slaveAreaTable).toEqual({ area: 'coil', words: [0, 0, 1, 1] });
    expect(r.log().at(-1)).toBe('tx Local write coil 3 = ON');

    b.t.coil![0] = 1;
    await r.tick();
    expect(r.store.get().slaveAreaTable?.words).toEqual([1, 0, 1, 1]);
    // Back on the holding registers, only they are read.
    r.store.set({ slaveTab: 'holding' });
    const before = r.calls.length;
    await r.tick();
    expect(r.calls.slice(before)).toEqual([['slave_read_registers', { start: 0, count: 4 }]]);
  });

  it('leaves the registers of a playing template out of the change lines, but not the others', async () => {
    const b = fourTables(10);
    const r = rig(b.handlers);
    r.store.set((s) => ({ slaveSettings: { ...s.slaveSettings, registerCount: 10 } }));
    await r.slave.start();
    await r.tick();
    const gauge = { name: 'U', unit: 'V', description: '', initial: 0, min: 0, max: 1, drift: 0, is_counter: false, counter_rate: 0 };
    const template = { id: 't', manufacturer: 'm', model: 'x', description: '', base_address: 4, registers: [gauge, gauge] };
    r.store.set((s) => ({ sim: { ...s.sim, template, running: true } }));
    b.t.holding![1] = 3; // an outside master
    b.t.holding![4] = 9; // the simulator: 4..7
    b.t.holding![7] = 9;
    await r.tick();
    expect(r.log().at(-1)).toBe('rx Reg 1 changed: 0 -> 3 (0x0003)');
    // Paused: a tick that came just before the pause is the simulator's too; after that,
    // a master's write there is its own line again.
    r.store.set((s) => ({ sim: { ...s.sim, running: false } }));
    b.t.holding![5] = 1;
    await r.tick();
    expect(r.log().at(-1)).toBe('rx Reg 1 changed: 0 -> 3 (0x0003)');
    b.t.holding![5] = 2;
    await r.tick();
    expect(r.log().at(-1)).toBe('rx Reg 5 changed: 1 -> 2 (0x0002)');
  });
});

// A back end of several units, each with its own words, that answers the unit list as
// the real one does.
function site() {
  const tables = new Map<number, number[]>([[1, [10, 11]]]);
  const list = () => [...tables].map(([unit_id, w]) => ({ unit_id, register_count: w.length, requests: 0 }));
  const handlers: Partial<Record<CommandName, Handler>> = {
    slave_start: () => null,
    slave_stop: () => null,
    slave_read_registers: ({ unit_id }) => {
      const w = tables.get((unit_id as number | undefined) ?? 1);
      if (!w) throw `Unit ${unit_id} is not served`;
      return [...w];
    },
    slave_write_register: ({ address, value, unit_id }) => {
      tables.get((unit_id as number | undefined) ?? 1)![address as number] = value as number;
      return null;
    },
    slave_add_unit: ({ unit_id, register_count }) => {
      if (tables.has(unit_id as number)) throw `Unit ${unit_id} is served already`;
      tables.set(unit_id as number, Array.from({ length: register_count as number }, (_, i) => 30 + i));
      return list();
    },
    slave_remove_unit: ({ unit_id }) => {
      tables.delete(unit_id as number);
      return list();
    },
  };
  const r = rig(handlers);
  r.store.set((s) => ({ slaveSettings: { ...s.slaveSettings, registerCount: 2 } }));
  return r;
}

describe('the unit list', () => {
  it('adds a unit, shows its tables at once and writes to it, then goes back to the first when it is removed', async () => {
    const r = site();
    await r.slave.start();
    expect(r.store.get().slaveUnits).toEqual([{ unitId: 1, registerCount: 2 }]);
    await r.slave.addUnit(3);
    await r.settle();
    expect(r.store.get()).toMatchObject({ slaveUnit: 3, slaveRegisters: [30, 31] });
    expect(r.store.get().slaveUnits.map((u) => u.unitId)).toEqual([1, 3]);
    await r.slave.write(1, 99);
    expect(r.calls).toContainEqual(['slave_write_register', { address: 1, value: 99, unit_id: 3 }]);

    r.slave.selectUnit(1);
    await r.settle();
    expect(r.store.get().slaveRegisters).toEqual([10, 11]);
    // The first unit's calls stay as a slave of one unit makes them.
    expect(r.calls.at(-1)).toEqual(['slave_read_registers', { start: 0, count: 2 }]);
    // Another unit's words are not logged as changes of these.
    expect(r.log().filter((l) => l.includes('changed'))).toEqual([]);

    r.slave.selectUnit(3);
    await r.slave.removeUnit(3);
    expect(r.store.get()).toMatchObject({ slaveUnit: null, slaveUnits: [{ unitId: 1, registerCount: 2 }] });
    expect(r.log()).toEqual([
      'info Slave TCP server started on 0.0.0.0:5020 (reachable from the network; 2 registers)',
      'info Unit 3 added: 2 registers of each table, all 0',
      'tx Unit 3: Local write reg 1 = 99 (0x0063)',
      'info Unit 3 removed: its requests get exception 0B',
    ]);
  });

  it('names the unit in the server log lines only while several units are served', async () => {
    const r = site();
    await r.slave.start();
    const record = (unit_id: number) => ({ timestamp: 0, function_code: 3, address: 0, quantity: 1, message: 'Read holding registers 0..0', kind: 'request', unit_id });
    r.emit(record(1));
    await r.slave.addUnit(4);
    r.emit(record(4));
    r.emit({ ...record(4), function_code: 0, message: 'Simulation tick: 2 registers changed', kind: 'change' });
    r.emit({ ...record(0), function_code: 0, message: 'Server stopped', kind: 'info' });
    await r.settle();
    expect(r.log().filter((l) => l.startsWith('rx'))).toEqual([
      'rx Read holding registers 0..0',
      'rx Unit 4: Read holding registers 0..0',
      'rx Unit 4: Simulation tick: 2 registers changed',
      'rx Server stopped',
    ]);
  });

  it('refuses a taken or impossible unit id before asking, and logs what the back end refused', async () => {
    const r = site();
    await r.slave.start();
    await r.slave.addUnit(1);
    await r.slave.addUnit(0);
    expect(r.calls.some((c) => c[0] === 'slave_add_unit')).toBe(false);
    expect(r.log().slice(1)).toEqual(['error Add unit failed: Unit 1 is served already', 'error Add unit failed: Unit ID must be 1–247']);
  });
});
