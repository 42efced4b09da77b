// The device-template library: six built-in instruments, the user's own templates and
// their storage, the register span of a template, and a check that a template is one
// the back end's profile reader will take.

import { loadList, saveList, type TextStore } from '../storage';
import type { SimDeviceProfile, SimRegisterDef } from './types';

export const CUSTOM_TEMPLATES_KEY = 'quorvik-custom-templates';
/** Value of the template list's last entry, which opens the custom-template dialog. */
export const NEW_CUSTOM_OPTION = '__custom__';

/** Simulation intervals offered next to Play, in milliseconds. */
export const SIM_TICKS_MS = [500, 1000, 2000, 5000] as const;
export const DEFAULT_SIM_TICK_MS = 1000;

export function simTickLabel(ms: number): string {
  return `${ms / 1000}s`;
}

/** A counter is a u64 in 4 registers, a gauge a float32 in 2. */
export function registerSpan(def: Pick<SimRegisterDef, 'isCounter'>): 2 | 4 {
  return def.isCounter ? 4 : 2;
}

export function templateRegisterCount(t: Pick<SimDeviceProfile, 'registers'>): number {
  return t.registers.reduce((sum, d) => sum + registerSpan(d), 0);
}

/** The slave register count needed to serve the whole template: raised, never lowered. */
export function requiredRegisterCount(t: SimDeviceProfile, current: number): number {
  return Math.max(current, t.baseAddress + templateRegisterCount(t));
}

export function templateSummary(t: SimDeviceProfile): string {
  return `Base address: ${t.baseAddress} | ${t.registers.length} params, ${templateRegisterCount(t)} u16 regs`;
}

export function builtInLabel(t: SimDeviceProfile): string {
  return `${t.manufacturer} ${t.model}`;
}

export function loadedProfileMessage(t: SimDeviceProfile): string {
  return `Loaded profile: ${t.manufacturer} ${t.model} (base ${t.baseAddress}, ${templateRegisterCount(t)} u16 regs)`;
}

// Builders keep the tables below to one line per quantity.
function gauge(
  name: string,
  unit: string,
  description: string,
  initial: number,
  min: number,
  max: number,
  drift: number,
): SimRegisterDef {
  return { name, unit, description, initial, min, max, drift, isCounter: false, counterRate: 0 };
}

/** A counter with its typical hourly increase; the engine adds counterRate per tick, here per second at the 1 s tick. */
function counter(
  name: string,
  unit: string,
  description: string,
  initial: number,
  max: number,
  perHour: number,
): SimRegisterDef {
  return { name, unit, description, initial, min: 0, max, drift: 0, isCounter: true, counterRate: perHour / 3600 };
}

const PM5560: SimDeviceProfile = {
  id: 'pm5560',
  manufacturer: 'Schneider Electric',
  model: 'PM5560',
  description: 'PM5560 3-Phase Power Quality Meter (0.2S, CT/VT)',
  // Matches the master's initial register blocks, so the two modes talk to each other out of the box.
  baseAddress: 2999,
  registers: [
    gauge('Voltage_L1N', 'V', 'L1-N voltage', 230.2, 0, 347, 0.3),
    gauge('Voltage_L2N', 'V', 'L2-N voltage', 229.8, 0, 347, 0.3),
    gauge('Voltage_L3N', 'V', 'L3-N voltage', 230.5, 0, 347, 0.3),
    gauge('Current_L1', 'A', 'L1 current (via CT)', 142.5, 0, 6000, 1),
    gauge('Current_L2', 'A', 'L2 current (via CT)', 138.7, 0, 6000, 1),
    gauge('Current_L3', 'A', 'L3 current (via CT)', 145.3, 0, 6000, 1),
    gauge('Active_Power', 'W', '3-phase active power', 95000, -999999, 999999, 500),
    gauge('Reactive_Power', 'var', '3-phase reactive power', -12000, -999999, 999999, 200),
    gauge('Apparent_Power', 'VA', '3-phase apparent power', 98000, 0, 999999, 500),
    gauge('Power_Factor', '', 'Overall power factor', 0.96, -1, 1, 0.003),
    gauge('Frequency', 'Hz', 'Grid frequency', 50, 45, 65, 0.002),
    gauge('THD_Voltage', '%', 'Avg voltage THD', 1.8, 0, 50, 0.1),
    gauge('THD_Current', '%', 'Avg current THD', 6.2, 0, 50, 0.2),
    gauge('Temperature', '°C', 'Internal temperature', 38.5, -40, 85, 0.1),
    counter('Energy_Import', 'kWh', 'Cumulative active energy import', 1587329, 999999999, 95),
    counter('Energy_Export', 'kWh', 'Cumulative active energy export', 2451, 999999999, 0.5),
  ],
};

const SMA_INVERTER: SimDeviceProfile = {
  id: 'sma-inverter',
  manufacturer: 'SMA',
  model: 'STP 60-US-10',
  description: 'Sunny Tripower 60TL-US 60kW String Inverter',
  baseAddress: 30769,
  registers: [
    gauge('DC_Voltage_A', 'V', 'DC input voltage string A', 580, 0, 800, 2),
    gauge('DC_Voltage_B', 'V', 'DC input voltage string B', 575, 0, 800, 2),
    gauge('DC_Current_A', 'A', 'DC input current string A', 52, 0, 110, 1.5),
    gauge('DC_Current_B', 'A', 'DC input current string B', 49, 0, 110, 1.5),
    gauge('DC_Power', 'W', 'Total DC input power', 58000, 0, 62000, 500),
    gauge('AC_Voltage_L1', 'V', 'AC output voltage L1-N', 230.5, 207, 253, 0.3),
    gauge('AC_Voltage_L2', 'V', 'AC output voltage L2-N', 229.8, 207, 253, 0.3),
    gauge('AC_Voltage_L3', 'V', 'AC output voltage L3-N', 230.2, 207, 253, 0.3),
    gauge('AC_Current_L1', 'A', 'AC output current L1', 86.5, 0, 100, 1),
    gauge('AC_Current_L2', 'A', 'AC output current L2', 84.2, 0, 100, 1),
    gauge('AC_Current_L3', 'A', 'AC output current L3', 85.8, 0, 100, 1),
    gauge('AC_Power', 'W', 'Total AC active power output', 56500, 0, 60000, 400),
    gauge('AC_Frequency', 'Hz', 'Grid frequency', 50.01, 49.8, 50.2, 0.003),
    gauge('Efficiency', '%', 'Current conversion efficiency', 97.4, 90, 98.5, 0.1),
    gauge('PowerFactor', '', 'AC power factor', 0.99, 0.9, 1, 0.002),
    gauge('Temperature', '°C', 'Inverter heatsink temperature', 45.2, 10, 75, 0.3),
    gauge('Irradiance', 'W/m²', 'Plane-of-array irradiance', 856, 0, 1100, 15),
    counter('Daily_Yield', 'kWh', 'Energy produced today', 185, 400, 56.5),
    counter('Total_Yield', 'kWh', 'Lifetime energy produced', 452380, 9999999, 56.5),
    counter('Operating_Time', 'h', 'Total operating hours', 8920, 999999, 1),
  ],
};

// DN50: 50 m³/h through a 50 mm bore is about 7.1 m/s, so flow and velocity share one scale.
const EH_FLOWMETER: SimDeviceProfile = {
  id: 'eh-flowmeter',
  manufacturer: 'Endress+Hauser',
  model: 'Promag 10W DN50',
  description: 'Electromagnetic flowmeter, DN50, 0-50 m³/h',
  baseAddress: 100,
  registers: [
    gauge('Flow_Rate', 'm³/h', 'Volume flow rate', 18.5, 0, 50, 0.2),
    gauge('Flow_Velocity', 'm/s', 'Mean flow velocity in the measuring tube', 2.62, 0, 7.1, 0.03),
    counter('Volume_Total', 'm³', 'Totalizer, forward volume', 125430, 999999999, 18.5),
    gauge('Conductivity', 'µS/cm', 'Fluid conductivity', 520, 0, 2000, 2),
    gauge('Temperature', '°C', 'Fluid temperature', 14.5, -20, 80, 0.1),
    gauge('Pipe_Volume', '%', 'Pipe filling (empty pipe detection)', 100, 0, 100, 0.1),
    gauge('Signal_Quality', '%', 'Electrode signal quality', 96, 0, 100, 0.5),
  ],
};

const ABB_ANALYZER: SimDeviceProfile = {
  id: 'abb-analyzer',
  manufacturer: 'ABB',
  model: 'AZL402',
  description: 'Water Quality Analyzer (pH, ORP, Turbidity, DO, Cond, Temp)',
  baseAddress: 200,
  registers: [
    gauge('pH', 'pH', 'Sample pH', 7.2, 0, 14, 0.01),
    gauge('ORP', 'mV', 'Oxidation-reduction potential', 650, -2000, 2000, 2),
    gauge('Turbidity', 'NTU', 'Sample turbidity', 0.35, 0, 100, 0.005),
    gauge('Dissolved_Oxygen', 'mg/L', 'Dissolved oxygen concentration', 8.6, 0, 20, 0.02),
    gauge('Conductivity', 'µS/cm', 'Conductivity, compensated to 25 °C', 450, 0, 10000, 2),
    gauge('Chlorine_Free', 'mg/L', 'Free chlorine', 0.45, 0, 5, 0.005),
    gauge('Temperature', '°C', 'Sample temperature', 16.8, 0, 50, 0.05),
  ],
};

const DANIEL_FLOW: SimDeviceProfile = {
  id: 'daniel-flow',
  manufacturer: 'Emerson',
  model: 'Daniel 1000',
  description: 'Gas Flow Computer (orifice meter, AGA3/AGA8)',
  baseAddress: 3000,
  registers: [
    gauge('Diff_Pressure', 'inH2O', 'Orifice differential pressure', 85, 0, 400, 1),
    gauge('Static_Pressure', 'psig', 'Line static pressure', 745, 0, 1500, 2),
    gauge('Temperature', '°F', 'Gas temperature', 95, -40, 200, 0.1),
    gauge('Flow_Rate', 'MSCFH', 'Instantaneous gas flow rate', 1250, 0, 5000, 20),
    counter('Volume_Today', 'MSCF', 'Accumulated gas volume today', 18500, 120000, 1250),
    counter('Volume_Total', 'MMSCF', 'Lifetime accumulated volume', 8452.3, 999999, 1.25),
    gauge('Gas_Gravity', '', 'Specific gravity (air=1)', 0.62, 0.5, 1, 0.001),
    gauge('Heating_Value', 'BTU/SCF', 'Higher heating value', 1025, 900, 1200, 1),
    gauge('CH4', 'mol%', 'Methane fraction', 88.5, 0, 100, 0.05),
    gauge('CO2', 'mol%', 'Carbon dioxide fraction', 1.8, 0, 30, 0.02),
    gauge('H2S', 'ppm', 'Hydrogen sulfide', 12, 0, 5000, 0.5),
  ],
};

// 3 × 230 V × 32 A is about 22 kW; the rack draws about a third of that.
const RARITAN_PDU: SimDeviceProfile = {
  id: 'raritan-pdu',
  manufacturer: 'Raritan',
  model: 'PX3-5902V',
  description: 'Intelligent Rack PDU, 3-phase 32A, 24 outlets',
  baseAddress: 1,
  registers: [
    gauge('Voltage_L1', 'V', 'Inlet L1-N voltage', 230.1, 0, 264, 0.3),
    gauge('Voltage_L2', 'V', 'Inlet L2-N voltage', 229.6, 0, 264, 0.3),
    gauge('Voltage_L3', 'V', 'Inlet L3-N voltage', 230.4, 0, 264, 0.3),
    gauge('Current_L1', 'A', 'Inlet L1 current', 12.4, 0, 32, 0.1),
    gauge('Current_L2', 'A', 'Inlet L2 current', 10.8, 0, 32, 0.1),
    gauge('Current_L3', 'A', 'Inlet L3 current', 11.6, 0, 32, 0.1),
    gauge('Active_Power', 'W', 'Total inlet active power', 7760, 0, 22080, 40),
    gauge('Power_Factor', '', 'Inlet power factor', 0.97, 0, 1, 0.002),
    counter('Energy_Total', 'kWh', 'Cumulative inlet active energy', 48215, 999999999, 7.76),
    gauge('Temperature_Inlet', '°C', 'Rack inlet air temperature', 22.5, 0, 60, 0.1),
    gauge('Temperature_Outlet', '°C', 'Rack outlet air temperature', 34.8, 0, 70, 0.1),
    gauge('Humidity', '%', 'Inlet relative humidity', 42, 0, 100, 0.2),
  ],
};

/** In the order of the template list's "Built-in" group. */
export const BUILT_IN_TEMPLATES: readonly SimDeviceProfile[] = [
  PM5560,
  SMA_INVERTER,
  EH_FLOWMETER,
  ABB_ANALYZER,
  DANIEL_FLOW,
  RARITAN_PDU,
];

/** Built-in templates win over custom ones of the same id. */
export function findTemplate(id: string, custom: readonly SimDeviceProfile[]): SimDeviceProfile | undefined {
  if (id === '') return undefined;
  return BUILT_IN_TEMPLATES.find((t) => t.id === id) ?? custom.find((t) => t.id === id);
}

/** The dialog's first row when it opens for the first time. */
export const FIRST_EDITOR_DEFINITION: Readonly<SimRegisterDef> = {
  name: 'Value',
  unit: '',
  description: '',
  initial: 0,
  min: 0,
  max: 65535,
  drift: 1,
  isCounter: false,
  counterRate: 0,
};

/** What "+ Add Register" appends. */
export const ADDED_EDITOR_DEFINITION: Readonly<SimRegisterDef> = { ...FIRST_EDITOR_DEFINITION, name: '' };

/** A number field's text; an empty or unreadable field counts as 0. */
export function editorNumber(text: string): number {
  const n = Number(text);
  return text.trim() === '' || !Number.isFinite(n) ? 0 : n;
}

/**
 * The template the dialog saves, or null when it cannot save (no name, no rows). The
 * id is made unique by the save time.
 */
export function makeCustomTemplate(
  name: string,
  definitions: readonly SimRegisterDef[],
  nowMs: number,
): SimDeviceProfile | null {
  if (name === '' || definitions.length === 0) return null;
  return {
    id: `custom-${nowMs}`,
    manufacturer: 'Custom',
    model: name,
    description: `Custom template: ${name}`,
    baseAddress: 0,
    registers: definitions.map((d) => ({ ...d })),
  };
}

export function savedCustomTemplateMessage(t: SimDeviceProfile): string {
  return `Saved custom template: ${t.model}`;
}

type Loose = Record<string, unknown>;
const isObject = (v: unknown): v is Loose => typeof v === 'object' && v !== null && !Array.isArray(v);

type Kind = 'text' | 'number' | 'boolean';
const DEF_FIELDS: readonly [keyof SimRegisterDef, Kind][] = [
  ['name', 'text'],
  ['unit', 'text'],
  ['description', 'text'],
  ['initial', 'number'],
  ['min', 'number'],
  ['max', 'number'],
  ['drift', 'number'],
  ['isCounter', 'boolean'],
  ['counterRate', 'number'],
];

function hasKind(v: unknown, kind: Kind): boolean {
  if (kind === 'text') return typeof v === 'string';
  if (kind === 'boolean') return typeof v === 'boolean';
  return typeof v === 'number' && Number.isFinite(v);
}

function definitionProblem(v: unknown): string | null {
  if (!isObject(v)) return 'invalid type: expected struct SimRegisterDef';
  for (const [key, kind] of DEF_FIELDS) {
    if (!(key in v)) return `missing field \`${key}\``;
    if (!hasKind(v[key], kind)) return `invalid type for \`${key}\``;
  }
  if ('locked' in v && typeof v.locked !== 'boolean') return 'invalid type for `locked`';
  return null;
}

const PROFILE_TEXT_FIELDS = ['id', 'manufacturer', 'model', 'description'] as const;

/**
 * Why the back end's profile reader would refuse `v` (required keys in its order, key
 * types, baseAddress an integer 0..65535), or null when it would read it. Unknown keys
 * are allowed, as the reader ignores them. Numbers must be finite because JSON cannot
 * carry anything else.
 */
export function profileProblem(v: unknown): string | null {
  if (!isObject(v)) return 'invalid type: expected struct SimDeviceProfile';
  for (const key of PROFILE_TEXT_FIELDS) {
    if (!(key in v)) return `missing field \`${key}\``;
    if (typeof v[key] !== 'string') return `invalid type for \`${key}\``;
  }
  if (!('baseAddress' in v)) return 'missing field `baseAddress`';
  const base = v.baseAddress;
  if (typeof base !== 'number' || !Number.isInteger(base) || base < 0 || base > 65535) {
    return 'invalid value for `baseAddress`: expected an integer 0..65535';
  }
  if (!('registers' in v)) return 'missing field `registers`';
  if (!Array.isArray(v.registers)) return 'invalid type for `registers`';
  for (const [i, def] of v.registers.entries()) {
    const problem = definitionProblem(def);
    if (problem) return `registers[${i}]: ${problem}`;
  }
  return null;
}

/**
 * The user's templates. Entries the back end could not read are left out: they could
 * neither be listed sensibly nor simulated.
 */
export function readCustomTemplates(store: TextStore): SimDeviceProfile[] {
  return loadList(store, CUSTOM_TEMPLATES_KEY).filter((v): v is SimDeviceProfile => profileProblem(v) === null);
}

export function writeCustomTemplates(store: TextStore, templates: readonly SimDeviceProfile[]): void {
  saveList(store, CUSTOM_TEMPLATES_KEY, templates);
}

/** Append in creation order and persist the whole list; returns the new list. */
export function addCustomTemplate(
  store: TextStore,
  templates: readonly SimDeviceProfile[],
  template: SimDeviceProfile,
): SimDeviceProfile[] {
  const next = [...templates, template];
  writeCustomTemplates(store, next);
  return next;
}

/**
 * The template as the back end should simulate it: the definitions whose indices the
 * page shows as locked carry "locked": true, so a locked value holds still once played.
 */
export function withLocks(template: SimDeviceProfile, locked: readonly number[]): SimDeviceProfile {
  if (!template.registers.some((_, i) => locked.includes(i))) return template;
  return { ...template, registers: template.registers.map((d, i) => (locked.includes(i) ? { ...d, locked: true } : d)) };
}

/**
 * Said when a template is loaded into a running server whose table ends before the
 * template does: the words past the end are not written, and no master can read them,
 * until the server is started again with the raised register count.
 */
export function profileFitProblem(t: SimDeviceProfile, served: number): string | null {
  const needed = t.baseAddress + templateRegisterCount(t);
  if (needed <= served) return null;
  return `Profile needs ${needed} registers, the server serves ${served}: restart the server to serve them all`;
}
