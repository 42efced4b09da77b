import { describe, expect, it } from 'vitest';
import { memoryStore } from '../shared/testing/scriptedBackEnd';
import type { SimDeviceProfile } from '../wire';
import { BUILT_IN_TEMPLATES, findTemplate } from './builtInTemplates';
import {
  addCustomTemplate,
  ADDED_EDITOR_DEFINITION,
  builtInLabel,
  CUSTOM_TEMPLATES_KEY,
  editorNumber,
  FIRST_EDITOR_DEFINITION,
  loadedProfileMessage,
  makeCustomTemplate,
  profileProblem,
  readCustomTemplates,
  requiredRegisterCount,
  setpointHint,
  simTickLabel,
  SIM_TICKS_MS,
  templateRegisterCount,
  templateSummary,
} from './deviceTemplates';

const builtIn = (id: string) => BUILT_IN_TEMPLATES.find((t) => t.id === id)!;

describe('built-in library', () => {
  it.each([
    ['pm5560', 'Schneider Electric PM5560', 2999, 18, 40],
    ['sma-inverter', 'SMA STP 60-US-10', 30769, 22, 50],
    ['eh-flowmeter', 'Endress+Hauser Promag 10W DN50', 100, 7, 16],
    ['abb-analyzer', 'ABB AZL402', 200, 7, 14],
    ['daniel-flow', 'Emerson Daniel 1000', 3000, 11, 26],
    ['raritan-pdu', 'Raritan PX3-5902V', 1, 12, 26],
  ])('%s (%s) at %i has %i definitions in %i registers', (id, label, base, definitions, registers) => {
    const t = builtIn(id);
    expect(builtInLabel(t)).toBe(label);
    expect(t.base_address).toBe(base);
    expect(t.registers).toHaveLength(definitions);
    expect(templateRegisterCount(t)).toBe(registers);
  });

  it('lists the six in library order', () => {
    expect(BUILT_IN_TEMPLATES.map((t) => t.id)).toEqual([
      'pm5560',
      'sma-inverter',
      'eh-flowmeter',
      'abb-analyzer',
      'daniel-flow',
      'raritan-pdu',
    ]);
  });

  it.each([
    ['pm5560', 'Voltage_L1N Voltage_L2N Voltage_L3N Current_L1 Current_L2 Current_L3 Active_Power Reactive_Power Apparent_Power Power_Factor Frequency THD_Voltage THD_Current Temperature Energy_Import* Energy_Export* CT_Ratio Energy_Reset'],
    ['sma-inverter', 'DC_Voltage_A DC_Voltage_B DC_Current_A DC_Current_B DC_Power AC_Voltage_L1 AC_Voltage_L2 AC_Voltage_L3 AC_Current_L1 AC_Current_L2 AC_Current_L3 AC_Power AC_Frequency Efficiency PowerFactor Temperature Irradiance Daily_Yield* Total_Yield* Operating_Time* Power_Limit PF_Setpoint'],
    ['eh-flowmeter', 'Flow_Rate Flow_Velocity Volume_Total* Conductivity Temperature Pipe_Volume Signal_Quality'],
    ['abb-analyzer', 'pH ORP Turbidity Dissolved_Oxygen Conductivity Chlorine_Free Temperature'],
    ['daniel-flow', 'Diff_Pressure Static_Pressure Temperature Flow_Rate Volume_Today* Volume_Total* Gas_Gravity Heating_Value CH4 CO2 H2S'],
    ['raritan-pdu', 'Voltage_L1 Voltage_L2 Voltage_L3 Current_L1 Current_L2 Current_L3 Active_Power Power_Factor Energy_Total* Temperature_Inlet Temperature_Outlet Humidity'],
  ])('%s has its quantities in order (* a counter)', (id, names) => {
    expect(builtIn(id).registers.map((d) => d.name + (d.is_counter ? '*' : '')).join(' ')).toBe(names);
  });

  describe.each(BUILT_IN_TEMPLATES.map((t) => [t.id, t] as const))('%s', (_, t) => {
    it('reads as a valid profile after the trip through JSON', () => {
      expect(profileProblem(JSON.parse(JSON.stringify(t)))).toBeNull();
    });

    it('starts every gauge within its range, and every counter with drift 0 and a positive rate', () => {
      for (const d of t.registers) {
        expect(d.description, d.name).not.toBe('');
        if (d.is_counter) {
          expect([d.drift, d.counter_rate > 0], d.name).toEqual([0, true]);
        } else {
          expect(d.min <= d.initial && d.initial <= d.max && d.counter_rate === 0, d.name).toBe(true);
        }
      }
    });

    it('fits in the register space', () => {
      expect(t.base_address + templateRegisterCount(t)).toBeLessThanOrEqual(65536);
    });
  });

  it.each<[string, string, Partial<Record<string, unknown>>]>([
    ['pm5560', 'Power_Factor', { unit: '', initial: 0.96, min: -1, max: 1, drift: 0.003 }],
    ['pm5560', 'Reactive_Power', { unit: 'var', initial: -27500, min: -999999 }],
    ['pm5560', 'Energy_Import', { unit: 'kWh', initial: 1587329, counter_rate: 95 / 3600 }],
    ['sma-inverter', 'Irradiance', { unit: 'W/m²', initial: 856, drift: 15 }],
    ['sma-inverter', 'Operating_Time', { unit: 'h', initial: 8920, counter_rate: 1 / 3600 }],
    ['daniel-flow', 'Temperature', { unit: '°F', min: -40, max: 200 }],
    ['daniel-flow', 'Volume_Total', { unit: 'MMSCF', initial: 8452.3, counter_rate: 1.25 / 3600 }],
  ])('%s %s carries the tabled values', (id, name, values) => {
    expect(builtIn(id).registers.find((d) => d.name === name)).toMatchObject(values);
  });
});

describe('profile check', () => {
  const def = {
    name: 'V',
    unit: 'V',
    description: '',
    initial: 1,
    min: 0,
    max: 2,
    drift: 0.1,
    is_counter: false,
    counter_rate: 0,
  };
  const profile = (extra: Record<string, unknown> = {}, defExtra: Record<string, unknown> = {}) => ({
    id: 'x',
    manufacturer: 'M',
    model: 'X',
    description: '',
    base_address: 0,
    registers: [{ ...def, ...defExtra }],
    ...extra,
  });
  const without = (o: Record<string, unknown>, ...keys: string[]) =>
    Object.fromEntries(Object.entries(o).filter(([k]) => !keys.includes(k)));

  it.each<[string, unknown, string | null]>([
    ['a full profile', profile(), null],
    ['no definitions', profile({ registers: [] }), null],
    ['extra members', profile({ vendorUrl: 'x' }, { note: 1 }), null],
    ['a locked flag', profile({}, { locked: true }), null],
    ['base_address 65535', profile({ base_address: 65535 }), null],
    ['missing counter_rate', profile({ registers: [without(def, 'counter_rate')] }), 'registers[0]: missing field `counter_rate`'],
    ['several missing: the first named', profile({ registers: [without(def, 'unit', 'counter_rate')] }), 'registers[0]: missing field `unit`'],
    ['missing base_address', without(profile(), 'base_address'), 'missing field `base_address`'],
    ['missing registers', without(profile(), 'registers'), 'missing field `registers`'],
    ['base_address 65536', profile({ base_address: 65536 }), 'invalid value for `base_address`: expected an integer 0..65535'],
    ['base_address -1', profile({ base_address: -1 }), 'invalid value for `base_address`: expected an integer 0..65535'],
    ['base_address 2.5', profile({ base_address: 2.5 }), 'invalid value for `base_address`: expected an integer 0..65535'],
    ['base_address as text', profile({ base_address: '100' }), 'invalid value for `base_address`: expected an integer 0..65535'],
    ['is_counter as text', profile({}, { is_counter: 'true' }), 'registers[0]: invalid type for `is_counter`'],
    ['initial as text', profile({}, { initial: '1' }), 'registers[0]: invalid type for `initial`'],
    ['locked null', profile({}, { locked: null }), 'registers[0]: invalid type for `locked`'],
    ['a definition as an array', profile({ registers: [[1]] }), 'registers[0]: invalid type: expected struct SimRegisterDef'],
    ['not an object', [1, 2], 'invalid type: expected struct SimDeviceProfile'],
    // Stored before every key was snake_case: read as today's; both spellings of one key are refused, as the back end does.
    ['older camelCase keys', { ...without(profile({ registers: [{ ...without(def, 'is_counter', 'counter_rate'), isCounter: true, counterRate: 1 }] }), 'base_address'), baseAddress: 7 }, null],
    ['base_address twice', profile({ baseAddress: 7 }), 'duplicate field `base_address`'],
    ['is_counter twice', profile({}, { isCounter: false }), 'registers[0]: duplicate field `is_counter`'],
  ])('%s', (_, value, problem) => {
    expect(profileProblem(value)).toBe(problem);
  });

  it('reads templates stored with the older camelCase keys as today\'s, so none is lost', () => {
    const storage = memoryStore();
    const old = { id: 'custom-9', manufacturer: 'Custom', model: 'Old', description: '', baseAddress: 40, registers: [
      { name: 'Total', unit: 'm3', description: '', initial: 5, min: 0, max: 0, drift: 0, isCounter: true, counterRate: 0.5, locked: true },
    ] };
    storage.setItem(CUSTOM_TEMPLATES_KEY, JSON.stringify([old]));
    expect(readCustomTemplates(storage)).toEqual([{ id: 'custom-9', manufacturer: 'Custom', model: 'Old', description: '', base_address: 40, registers: [
      { name: 'Total', unit: 'm3', description: '', initial: 5, min: 0, max: 0, drift: 0, is_counter: true, counter_rate: 0.5, locked: true },
    ] }]);
  });
});

describe('template texts and the slave register count', () => {
  it('summarises and announces a template', () => {
    const t = builtIn('pm5560');
    expect(templateSummary(t)).toBe('Base address: 2999 | 18 params, 40 u16 regs');
    expect(loadedProfileMessage(t)).toBe('Loaded profile: Schneider Electric PM5560 (base 2999, 40 u16 regs)');
  });

  it.each([
    ['sma-inverter', 100, 30819],
    ['pm5560', 100, 3039],
    ['pm5560', 3039, 3039],
    ['raritan-pdu', 100, 100],
  ])('%s on a slave of %i registers needs %i', (id, current, needed) => {
    expect(requiredRegisterCount(builtIn(id), current)).toBe(needed);
  });

  it('labels the ticks', () => {
    expect(SIM_TICKS_MS.map(simTickLabel)).toEqual(['0.5s', '1s', '2s', '5s']);
  });
});

describe('custom templates', () => {
  it('builds a template from the dialog, copying the rows', () => {
    const rows = [{ ...FIRST_EDITOR_DEFINITION }, { ...ADDED_EDITOR_DEFINITION, name: 'Flow', initial: 4 }];
    const t = makeCustomTemplate('Pump', rows, 1_714_572_309_123)!;
    expect(t).toEqual({
      id: 'custom-1714572309123',
      manufacturer: 'Custom',
      model: 'Pump',
      description: 'Custom template: Pump',
      base_address: 0,
      registers: rows,
    });
    rows[1]!.initial = 99;
    expect(t.registers[1]!.initial).toBe(4);
    expect(profileProblem(t)).toBeNull();
  });

  it.each([
    ['', [FIRST_EDITOR_DEFINITION]],
    ['Pump', []],
  ])('saves nothing with name %j and %j', (name, rows) => {
    expect(makeCustomTemplate(name, rows, 1)).toBeNull();
  });

  it.each([
    ['', 0],
    ['  ', 0],
    ['12.5', 12.5],
    ['-3', -3],
    ['abc', 0],
  ])('a number field %j counts as %i', (text, n) => {
    expect(editorNumber(text)).toBe(n);
  });

  it('stores the whole list (two may share a name) and reads it back, leaving out entries the back end could not read', () => {
    const store = memoryStore();
    const pump = makeCustomTemplate('Pump', [FIRST_EDITOR_DEFINITION], 1)!;
    const twin = makeCustomTemplate('Pump', [FIRST_EDITOR_DEFINITION], 2)!;
    const list = addCustomTemplate(store, addCustomTemplate(store, [], pump), twin);
    expect(readCustomTemplates(store)).toEqual(list);
    const stored = JSON.parse(store.data[CUSTOM_TEMPLATES_KEY]!) as unknown[];
    store.data[CUSTOM_TEMPLATES_KEY] = JSON.stringify([...stored, { id: 'broken' }, 7]);
    expect(readCustomTemplates(store)).toEqual([pump, twin]);
  });

  it.each([undefined, 'not json', '{"id":"x"}'])('reads %j as no templates', (text) => {
    expect(readCustomTemplates(memoryStore(text === undefined ? {} : { [CUSTOM_TEMPLATES_KEY]: text }))).toEqual([]);
  });

  it('finds built-ins before custom templates of the same id; the empty entry finds nothing', () => {
    const shadow: SimDeviceProfile = { ...builtIn('pm5560'), model: 'Shadow' };
    const own = makeCustomTemplate('Pump', [FIRST_EDITOR_DEFINITION], 5)!;
    expect(findTemplate('pm5560', [shadow])!.model).toBe('PM5560');
    expect(findTemplate('custom-5', [own])).toBe(own);
    expect(findTemplate('', [{ ...own, id: '' }])).toBeUndefined();
    expect(findTemplate('nope', [own])).toBeUndefined();
  });
});

describe('setpoints', () => {
  it('names the range a master may write, only for writable definitions', () => {
    const pm = BUILT_IN_TEMPLATES.find((t) => t.id === 'pm5560')!;
    const ct = pm.registers.find((d) => d.name === 'CT_Ratio')!;
    expect(setpointHint(ct)).toBe('Setpoint: masters may write 1 to 2000; other values get exception 03');
    expect(setpointHint({ writable: true, min: 100, max: 0, unit: '%' })).toBe(
      'Setpoint: masters may write 0 to 100 %; other values get exception 03',
    );
    expect(pm.registers.filter((d) => setpointHint(d) !== null).map((d) => d.name)).toEqual(['CT_Ratio', 'Energy_Reset']);
  });
});
