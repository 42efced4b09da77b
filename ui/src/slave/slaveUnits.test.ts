import { describe, expect, it } from 'vitest';
import type { EventHandler } from '../bridge';
import { manualTimers, scriptedBackEnd, type Handler } from '../shared/testing/scriptedBackEnd';
import { createAppStore } from '../shell/appState';
import type { CommandName, Listen } from '../wire';
import { createSlave } from './slave';
import { addUnitError, unitArg, unitsOf } from './slaveUnits';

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
  const { invoke, calls } = scriptedBackEnd(handlers);
  const listeners = new Map<string, EventHandler>();
  const listen: Listen = (event, handler) => {
    listeners.set(event, handler);
    return () => listeners.delete(event);
  };
  const timer = manualTimers();
  const store = createAppStore(null, 1024);
  store.set((s) => ({ mode: 'slave', slaveSettings: { ...s.slaveSettings, registerCount: 2 } }));
  const slave = createSlave(store, invoke, listen, { timers: timer });
  const settle = () => new Promise((r) => setTimeout(r, 0));
  return {
    store,
    slave,
    calls,
    settle,
    emit: (p: unknown) => listeners.get('slave-log')?.(p),
    log: () => store.get().log.entries().map((e) => `${e.direction} ${e.message}`),
  };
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
    r.emit({ ...record(0), function_code: 0, message: 'Simulation tick: 2 registers changed', kind: 'change' });
    await r.settle();
    expect(r.log().filter((l) => l.startsWith('rx'))).toEqual([
      'rx Read holding registers 0..0',
      'rx Unit 4: Read holding registers 0..0',
      'rx Simulation tick: 2 registers changed',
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

describe('unit words', () => {
  it('reads the back end answer, and names no unit for the first one', () => {
    expect(unitsOf([{ unit_id: 2, register_count: 10, requests: 5 }])).toEqual([{ unitId: 2, registerCount: 10 }]);
    for (const bad of [null, [], [{ unit_id: '2', register_count: 1 }], {}]) expect(unitsOf(bad)).toBeNull();
    const units = [
      { unitId: 2, registerCount: 1 },
      { unitId: 5, registerCount: 1 },
    ];
    expect(unitArg({ slaveUnit: null, slaveUnits: units })).toEqual({});
    expect(unitArg({ slaveUnit: 2, slaveUnits: units })).toEqual({});
    expect(unitArg({ slaveUnit: 5, slaveUnits: units })).toEqual({ unit_id: 5 });
    expect(addUnitError(units, 248)).toBe('Unit ID must be 1–247');
    expect(addUnitError(units, 5)).toBe('Unit 5 is served already');
    expect(addUnitError(units, 7)).toBeNull();
  });
});
