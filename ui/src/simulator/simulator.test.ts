import { describe, expect, it } from 'vitest';
import { manualTimers, memoryStore, scriptedBackEnd, type Handler } from '../shared/testing/scriptedBackEnd';
import { createAppStore } from '../shell/appState';
import { raiseRegisterCount } from '../slave/slave';
import type { SimDeviceProfile } from '../wire';
import { BUILT_IN_TEMPLATES } from './builtInTemplates';
import {
  CUSTOM_TEMPLATES_KEY,
  FIRST_EDITOR_DEFINITION,
  NEW_CUSTOM_OPTION,
  templateRegisterCount,
} from './deviceTemplates';
import { createSimulator, LIVE_VALUES_MS } from './simulator';

const builtIn = (id: string) => BUILT_IN_TEMPLATES.find((t) => t.id === id)!;

// A back end of scripted answers, a live-values timer that fires when the test says
// so, and a storage of plain texts.
function rig(
  handlers: Record<string, Handler> = {},
  { serverRunning = true, stored = {} as Record<string, string>, registers = 65535 } = {},
) {
  const { invoke, calls } = scriptedBackEnd({
    sim_load_profile: () => null,
    sim_start: () => null,
    sim_stop: () => null,
    sim_lock_register: () => null,
    sim_read_values: () => {
      throw 'No profile loaded';
    },
    ...handlers,
  });
  const storage = memoryStore(stored);
  const timers = manualTimers();
  const store = createAppStore(storage, 1024);
  store.set((s) => ({ slaveRunning: serverRunning, slaveSettings: { ...s.slaveSettings, registerCount: registers } }));
  let clock = 1_700_000_000_000;
  const simulator = createSimulator(store, invoke, {
    storage,
    raiseRegisterCount: (n) => raiseRegisterCount(store, n),
    timers,
    now: () => clock++,
  });
  const settle = () => new Promise((r) => setTimeout(r, 0));
  return {
    store,
    simulator,
    data: storage.data,
    settle,
    sent: () => calls.map(([n]) => n),
    calls,
    clear: () => calls.splice(0),
    registerCount: () => store.get().slaveSettings.registerCount,
    timer: () => (timers.fn ? timers.ms : null),
    async fire() {
      timers.fire();
      await settle();
    },
    sim: () => store.get().sim,
    log: () => store.get().log.entries().map((e) => `${e.direction} ${e.message}`),
  };
}

describe('loading a template', () => {
  it('with the server stopped sends nothing and logs nothing, shows the start values and raises the register count', async () => {
    const r = rig({}, { serverRunning: false, registers: 100 });
    await r.simulator.choose('sma-inverter');
    expect(r.sent()).toEqual([]);
    expect(r.log()).toEqual([]);
    expect(r.registerCount()).toBe(30819);
    expect(r.sim().template?.id).toBe('sma-inverter');
    expect(r.sim().liveValues).toEqual(builtIn('sma-inverter').registers.map((d) => d.initial));
  });

  it('never lowers the register count', async () => {
    const r = rig({}, { serverRunning: false, registers: 100 });
    await r.simulator.choose('sma-inverter');
    await r.simulator.choose('raritan-pdu');
    expect(r.registerCount()).toBe(30819);
  });

  it('with the server running sends the profile and logs it, or logs the failure', async () => {
    const r = rig();
    await r.simulator.choose('pm5560');
    expect(r.calls).toEqual([['sim_load_profile', { profile: builtIn('pm5560') }]]);
    expect(r.log()).toEqual(['info Loaded profile: Schneider Electric PM5560 (base 2999, 40 u16 regs)']);

    const failing = rig({ sim_load_profile: () => { throw 'Slave not running'; } });
    await failing.simulator.choose('eh-flowmeter');
    expect(failing.log()).toEqual(['error Load profile failed: Slave not running']);
    expect(failing.sim().template?.id).toBe('eh-flowmeter');
  });

  it('says so when the running server serves fewer registers than the template needs, until it has been started again', async () => {
    const r = rig({}, { registers: 100 });
    await r.simulator.choose('pm5560');
    expect(r.log()).toEqual([
      'info Loaded profile: Schneider Electric PM5560 (base 2999, 40 u16 regs)',
      'error Profile needs 3,039 registers, the server serves 100: restart the server to serve them all',
    ]);
    expect(r.registerCount()).toBe(3039);
    r.store.set({ slaveRunning: false });
    r.store.set({ slaveRunning: true });
    await r.simulator.choose('pm5560');
    expect(r.log().slice(2)).toEqual(['info Loaded profile: Schneider Electric PM5560 (base 2999, 40 u16 regs)']);
  });

  it('opens the dialog for the new-custom entry and keeps the loaded template; the empty entry does nothing', async () => {
    const r = rig();
    await r.simulator.choose('pm5560');
    r.clear();
    await r.simulator.choose(NEW_CUSTOM_OPTION);
    await r.simulator.choose('');
    expect(r.sim().dialog.open).toBe(true);
    expect(r.sim().template?.id).toBe('pm5560');
    expect(r.sent()).toEqual([]);
  });

  it('marks a playing simulation as paused (the load stops it in the back end) without sending a stop', async () => {
    const r = rig();
    await r.simulator.choose('pm5560');
    await r.simulator.togglePlay();
    r.clear();
    await r.simulator.choose('abb-analyzer');
    expect(r.sim().running).toBe(false);
    expect(r.sent()).toEqual(['sim_load_profile']);
  });
});

describe('Play and Pause', () => {
  it('starts with the loaded template and the tick, pauses, and logs both', async () => {
    const r = rig();
    await r.simulator.choose('daniel-flow');
    r.simulator.setTick(500);
    r.clear();
    await r.simulator.togglePlay();
    expect(r.calls).toEqual([['sim_start', { profile: builtIn('daniel-flow'), interval_ms: 500 }]]);
    expect(r.sim().running).toBe(true);
    await r.simulator.togglePlay();
    expect(r.sent()).toEqual(['sim_start', 'sim_stop']);
    expect(r.sim().running).toBe(false);
    expect(r.log().slice(1)).toEqual(['info Simulation started (500ms tick)', 'info Simulation paused']);
  });

  it.each([
    ['sim_start', false, 'error Sim start failed: Slave not running'],
    ['sim_stop', true, 'error Sim stop failed: lost'],
  ])('a failing %s leaves the running flag as it was', async (command, runningBefore, line) => {
    const r = rig({
      [command]: () => {
        throw command === 'sim_start' ? 'Slave not running' : 'lost';
      },
    });
    await r.simulator.choose('pm5560');
    if (runningBefore) r.store.set((s) => ({ sim: { ...s.sim, running: true } }));
    await r.simulator.togglePlay();
    expect(r.sim().running).toBe(runningBefore);
    expect(r.log().at(-1)).toBe(line);
  });

  it('does nothing without a template or without a running server', async () => {
    const r = rig({}, { serverRunning: false });
    await r.simulator.togglePlay();
    await r.simulator.choose('pm5560');
    await r.simulator.togglePlay();
    expect(r.sent()).toEqual([]);
  });

  it('is back at Play when the server stops, and a stop before the server stop sends sim_stop only while playing', async () => {
    const r = rig();
    await r.simulator.choose('pm5560');
    await r.simulator.stopBeforeServerStop();
    expect(r.sent()).not.toContain('sim_stop');
    await r.simulator.togglePlay();
    await r.simulator.stopBeforeServerStop();
    expect(r.sent().at(-1)).toBe('sim_stop');
    expect(r.sim().running).toBe(false);

    await r.simulator.togglePlay();
    r.store.set({ slaveRunning: false });
    expect(r.sim().running).toBe(false);
    expect(r.sim().template?.id).toBe('pm5560');
  });
});

describe('live values', () => {
  it('are read every 500 ms while a template is loaded and the server runs, whatever the mode', async () => {
    const r = rig({ sim_read_values: () => [1, 2] }, { serverRunning: false });
    expect(r.timer()).toBeNull();
    await r.simulator.choose('pm5560');
    expect(r.timer()).toBeNull();
    r.store.set({ slaveRunning: true, mode: 'master' });
    expect(r.timer()).toBe(LIVE_VALUES_MS);
    r.store.set({ slaveRunning: false });
    expect(r.timer()).toBeNull();
  });

  it('take a non-empty read once the back end holds the template; empty results and errors change nothing', async () => {
    let answer: unknown = [231.4, 229.1];
    const r = rig({
      sim_read_values: () => {
        if (answer instanceof Error) throw answer.message;
        return answer;
      },
    });
    await r.simulator.choose('pm5560');
    await r.fire();
    expect(r.sim().liveValues.slice(0, 2)).toEqual([231.4, 229.1]);
    for (answer of [[], new Error('No profile loaded'), 'nonsense']) {
      await r.fire();
      expect(r.sim().liveValues.slice(0, 2)).toEqual([231.4, 229.1]);
    }
  });

  it('stay at the start values while the back end still simulates an earlier template', async () => {
    const r = rig({ sim_read_values: () => [9, 9, 9] });
    await r.simulator.choose('pm5560');
    r.store.set({ slaveRunning: false });
    await r.simulator.choose('abb-analyzer');
    r.store.set({ slaveRunning: true });
    await r.fire();
    expect(r.sim().liveValues).toEqual(builtIn('abb-analyzer').registers.map((d) => d.initial));
    await r.simulator.togglePlay();
    await r.fire();
    expect(r.sim().liveValues).toEqual([9, 9, 9]);
  });

  it('drop an answer to a read sent before another template was chosen', async () => {
    let release: (v: unknown) => void = () => {};
    const r = rig({ sim_read_values: () => new Promise((res) => (release = res)) });
    await r.simulator.choose('pm5560');
    await r.fire();
    await r.simulator.choose('eh-flowmeter');
    release([1, 2, 3]);
    await r.settle();
    expect(r.sim().liveValues).toEqual(builtIn('eh-flowmeter').registers.map((d) => d.initial));
  });
});

describe('a running slave given a template', () => {
  it('follows the tables the back end grew, with one info line, and never shrinks them', async () => {
    const t = builtIn('sma-inverter');
    const needed = t.base_address + templateRegisterCount(t);
    const r = rig({ sim_load_profile: () => ({ register_count: needed }), sim_start: () => ({ register_count: needed }) }, {
      registers: 100,
    });
    await r.simulator.choose('sma-inverter');
    expect(r.registerCount()).toBe(needed);
    expect(r.log().filter((l) => l.includes('grown'))).toEqual([
      `info Slave tables grown from 100 to ${needed} registers for the template`,
    ]);
    expect(r.log().some((l) => l.includes('restart'))).toBe(false);
    await r.simulator.togglePlay();
    expect(r.log().filter((l) => l.includes('grown'))).toHaveLength(1);
  });
});

describe('locks', () => {
  it('mark an index after the back end agreed, keep it across templates, and leave it on an error, logged', async () => {
    let fail = false;
    const r = rig({
      sim_lock_register: () => {
        if (fail) throw 'No profile loaded';
        return null;
      },
    });
    await r.simulator.choose('pm5560');
    await r.simulator.toggleLock(3);
    expect(r.calls.at(-1)).toEqual(['sim_lock_register', { register_index: 3, locked: true }]);
    await r.simulator.choose('abb-analyzer');
    expect(r.sim().locked).toEqual([3]);

    fail = true;
    await r.simulator.toggleLock(3);
    await r.simulator.toggleLock(1);
    expect(r.sim().locked).toEqual([3]);
    expect(r.log().filter((l) => l.includes('No profile loaded'))).toEqual([
      'error Unlock failed: No profile loaded',
      'error Lock failed: No profile loaded',
    ]);

    fail = false;
    await r.simulator.toggleLock(3);
    expect(r.calls.at(-1)).toEqual(['sim_lock_register', { register_index: 3, locked: false }]);
    expect(r.sim().locked).toEqual([]);
  });
  it('reach the back end with the template, so a value shown locked holds still once played', async () => {
    const r = rig();
    await r.simulator.choose('pm5560');
    await r.simulator.toggleLock(0);
    await r.simulator.toggleLock(15);
    await r.simulator.togglePlay();
    const [, args] = r.calls.at(-1)!;
    const sent = (args.profile as SimDeviceProfile).registers;
    expect(sent.map((d, i) => (d.locked ? i : -1)).filter((i) => i >= 0)).toEqual([0, 15]);
    expect(sent.filter((d) => 'locked' in d)).toHaveLength(2);
    // The page's own copy is untouched; another template gets the same indices.
    expect(r.sim().template!.registers.some((d) => 'locked' in d)).toBe(false);
    await r.simulator.choose('eh-flowmeter');
    const loaded = (r.calls.at(-1)![1].profile as SimDeviceProfile).registers;
    expect(loaded[0]!.locked).toBe(true);
  });
});

describe('custom templates', () => {
  const stored = (r: ReturnType<typeof rig>) => JSON.parse(r.data[CUSTOM_TEMPLATES_KEY] ?? '[]') as SimDeviceProfile[];

  it('saves the dialog as a template, stores the whole list, lists it and keeps the rows for the next one', async () => {
    const r = rig();
    r.simulator.openDialog();
    r.simulator.setDialogName('Pump');
    r.simulator.addDefinition();
    r.simulator.editDefinition(1, { name: 'Flow', unit: 'm³/h', initial: 12.5, max: 80 });
    r.simulator.saveTemplate();
    const [pump] = r.store.get().customTemplates;
    expect(pump).toMatchObject({ manufacturer: 'Custom', model: 'Pump', description: 'Custom template: Pump', base_address: 0 });
    expect(pump!.id).toMatch(/^custom-\d+$/);
    expect(pump!.registers).toEqual([FIRST_EDITOR_DEFINITION, { ...FIRST_EDITOR_DEFINITION, name: 'Flow', unit: 'm³/h', initial: 12.5, max: 80 }]);
    expect(stored(r)).toEqual([pump]);
    expect(r.sim().dialog).toMatchObject({ open: false, name: '' });
    expect(r.sim().dialog.definitions).toHaveLength(2);
    expect(r.log()).toEqual(['info Saved custom template: Pump']);

    // Two may share a name; the list keeps creation order.
    r.simulator.openDialog();
    r.simulator.setDialogName('Pump');
    r.simulator.saveTemplate();
    expect(stored(r).map((t) => t.model)).toEqual(['Pump', 'Pump']);
    expect(new Set(stored(r).map((t) => t.id)).size).toBe(2);
    await r.simulator.choose(pump!.id);
    expect(r.calls.at(-1)).toEqual(['sim_load_profile', { profile: pump }]);
  });

  it('saves nothing without a name or without rows; the backdrop keeps what was typed', () => {
    const r = rig();
    r.simulator.openDialog();
    r.simulator.saveTemplate();
    r.simulator.setDialogName('Pump');
    r.simulator.removeDefinition(0);
    r.simulator.saveTemplate();
    expect(r.store.get().customTemplates).toEqual([]);
    r.simulator.closeDialog();
    r.simulator.openDialog();
    expect(r.sim().dialog).toMatchObject({ open: true, name: 'Pump', definitions: [] });
  });

  it('reads the stored list at start, leaving out what is not a template', () => {
    const good = { id: 'custom-1', manufacturer: 'Custom', model: 'Pump', description: 'Custom template: Pump', base_address: 0, registers: [FIRST_EDITOR_DEFINITION] };
    const r = rig({}, { stored: { [CUSTOM_TEMPLATES_KEY]: JSON.stringify([good, { id: 'half' }, null]) } });
    expect(r.store.get().customTemplates).toEqual([good]);
    expect(rig({}, { stored: { [CUSTOM_TEMPLATES_KEY]: '[{' } }).store.get().customTemplates).toEqual([]);
  });
});

describe('time scale and bulk values', () => {
  it('sends the time scale and the day cycle with Play only when they are set', async () => {
    const r = rig();
    await r.simulator.choose('sma-inverter');
    await r.simulator.togglePlay();
    await r.simulator.togglePlay();
    r.simulator.setTimeScale(3600);
    r.simulator.setDayCycle(true);
    r.clear();
    await r.simulator.togglePlay();
    const starts = r.calls.filter(([n]) => n === 'sim_start').map(([, a]) => a as Record<string, unknown>);
    expect(starts.map((a) => [a.time_scale, a.day_cycle])).toEqual([[3600, true]]);
    expect(r.log().at(-1)).toBe('info Simulation started (1000ms tick, time ×3600, day cycle)');
  });

  it('randomises the form’s range with its seed and says so; a bad range or seed is said and sends nothing', async () => {
    const r = rig({ sim_randomise: () => ({ written: 10 }) }, { registers: 100 });
    r.simulator.editBulk({ area: 'input', first: '0', last: '9', seed: '7' });
    await r.simulator.randomise();
    expect(r.calls.at(-1)).toEqual(['sim_randomise', { area: 'input', first: 0, last: 9, seed: 7 }]);
    expect(r.log().at(-1)).toBe('info Randomised input registers 0..9 with seed 7 (10 values)');
    r.clear();
    r.simulator.editBulk({ last: '100' });
    await r.simulator.randomise();
    r.simulator.editBulk({ last: '9', seed: 'abc' });
    await r.simulator.randomise();
    expect(r.sent()).toEqual([]);
    expect(r.log().slice(-2)).toEqual([
      "error Randomise failed: Last 100 is past the table's end (100 entries, 0–99)",
      'error Randomise failed: seed "abc" is not a whole number',
    ]);
  });

  it('counts ranges up while playing, shows how many, and a new Play or Stop counting clears them', async () => {
    const r = rig({ sim_increment: (a) => ({ ranges: (a as { first: number }).first === 0 ? 1 : 2 }), sim_increment_clear: () => ({ ranges: 0 }) });
    await r.simulator.choose('pm5560');
    await r.simulator.togglePlay();
    r.simulator.editBulk({ first: '0', last: '1' });
    await r.simulator.countUp();
    r.simulator.editBulk({ first: '5', last: '5' });
    await r.simulator.countUp();
    expect(r.sim().counting).toBe(2);
    expect(r.log().at(-1)).toBe('info Holding registers 5..5 count up by 1 at every tick');
    await r.simulator.stopCounting();
    expect(r.sim().counting).toBe(0);
    r.simulator.editBulk({ area: 'coil' });
    r.clear();
    await r.simulator.countUp();
    expect(r.sent()).toEqual([]);
    expect(r.log().at(-1)).toBe('error Count up failed: coils hold one bit; pick holding or input registers');
  });

  it('says the back end’s refusal in the log', async () => {
    const r = rig({
      sim_increment: () => {
        throw 'The simulation is not running: registers count up at its ticks, so start it first';
      },
    });
    r.simulator.editBulk({ first: '0', last: '0' });
    await r.simulator.countUp();
    expect(r.log().at(-1)).toBe(
      'error Count up failed: The simulation is not running: registers count up at its ticks, so start it first',
    );
    expect(r.sim().counting).toBe(0);
  });
});

describe('a slave of several units', () => {
  it("shows the chosen unit's own template, plays it at that unit, and brings each back when its unit is shown again", async () => {
    const r = rig();
    r.store.set({ slaveUnits: [{ unitId: 1, registerCount: 100 }], slaveUnit: null });
    await r.simulator.load(builtIn('pm5560'));
    await r.simulator.togglePlay();
    expect(r.calls.slice(-2).map(([n, a]) => [n, (a as { unit_id?: number }).unit_id])).toEqual([
      ['sim_load_profile', undefined],
      ['sim_start', undefined],
    ]);

    r.store.set({ slaveUnits: [{ unitId: 1, registerCount: 100 }, { unitId: 3, registerCount: 100 }], slaveUnit: 3 });
    expect(r.sim()).toMatchObject({ template: null, running: false, locked: [] });
    await r.simulator.load(builtIn('sma-inverter'));
    await r.simulator.toggleLock(0);
    expect(r.calls.slice(-2).map(([n, a]) => [n, (a as { unit_id?: number }).unit_id])).toEqual([
      ['sim_load_profile', 3],
      ['sim_lock_register', 3],
    ]);

    r.store.set({ slaveUnit: 1 });
    expect(r.sim()).toMatchObject({ template: { id: 'pm5560' }, running: true });
    await r.simulator.togglePlay();
    expect(r.calls.at(-1)).toEqual(['sim_stop', {}]);
    r.store.set({ slaveUnit: 3 });
    expect(r.sim()).toMatchObject({ template: { id: 'sma-inverter' }, running: false, locked: [0] });

    // A stop while unit 3 is shown leaves the panel on the first unit's template.
    r.store.set({ slaveRunning: false, slaveUnits: [], slaveUnit: null });
    expect(r.sim()).toMatchObject({ template: { id: 'pm5560' }, running: false });
  });
});
