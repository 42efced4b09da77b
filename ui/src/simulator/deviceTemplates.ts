// The device templates (the built-in ones are in ./builtInTemplates): the user's own
// templates and their storage, the register span of a template, and a check that a
// template is one the back end's profile reader will take.

import { loadList, saveList, type TextStore } from '../shared/storage';
import type { SimDeviceProfile, SimRegisterDef } from '../wire';
import { formatCount } from '../shared/count';
import { FINITE, FLAG, isObject, LIST, memberProblem, TEXT, wholeNumber, withCurrentKeys, type Expect } from '../shared/loose';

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
export function registerSpan(def: Pick<SimRegisterDef, 'is_counter'>): 2 | 4 {
  return def.is_counter ? 4 : 2;
}

export function templateRegisterCount(t: Pick<SimDeviceProfile, 'registers'>): number {
  return t.registers.reduce((sum, d) => sum + registerSpan(d), 0);
}

/** The slave register count needed to serve the whole template: raised, never lowered. */
export function requiredRegisterCount(t: SimDeviceProfile, current: number): number {
  return Math.max(current, t.base_address + templateRegisterCount(t));
}

export function templateSummary(t: SimDeviceProfile): string {
  return `Base address: ${t.base_address} | ${t.registers.length} params, ${templateRegisterCount(t)} u16 regs`;
}

export function builtInLabel(t: SimDeviceProfile): string {
  return `${t.manufacturer} ${t.model}`;
}

export function loadedProfileMessage(t: SimDeviceProfile): string {
  return `Loaded profile: ${t.manufacturer} ${t.model} (base ${t.base_address}, ${templateRegisterCount(t)} u16 regs)`;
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
  is_counter: false,
  counter_rate: 0,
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
    base_address: 0,
    registers: definitions.map((d) => ({ ...d })),
  };
}

export function savedCustomTemplateMessage(t: SimDeviceProfile): string {
  return `Saved custom template: ${t.model}`;
}

type DefKey = Exclude<keyof SimRegisterDef, 'locked'>;
const DEF_FIELDS: readonly [DefKey, Expect<unknown>][] = [
  ['name', TEXT],
  ['unit', TEXT],
  ['description', TEXT],
  ['initial', FINITE],
  ['min', FINITE],
  ['max', FINITE],
  ['drift', FINITE],
  ['is_counter', FLAG],
  ['counter_rate', FINITE],
];

// Keys that templates stored before every key was snake_case carry: [current, older].
const OLD_DEF_KEYS = [
  ['is_counter', 'isCounter'],
  ['counter_rate', 'counterRate'],
] as const;
const OLD_PROFILE_KEYS = [['base_address', 'baseAddress']] as const;

/** A stored definition with today's keys, or why the back end would refuse it. */
function definitionOf(v: unknown): SimRegisterDef | string {
  if (!isObject(v)) return 'invalid type: expected struct SimRegisterDef';
  const d = withCurrentKeys(v, OLD_DEF_KEYS);
  if (typeof d === 'string') return d;
  for (const [key, expect] of DEF_FIELDS) {
    const problem = memberProblem(d, key, expect);
    if (problem) return problem;
  }
  if ('locked' in d && !FLAG.test(d.locked)) return 'invalid type for `locked`';
  return d as unknown as SimRegisterDef;
}

const PROFILE_TEXT_FIELDS = ['id', 'manufacturer', 'model', 'description'] as const;
const BASE_ADDRESS = wholeNumber(0, 65535);

/**
 * The template with today's keys (one stored with the older camelCase keys is renamed),
 * or why the back end's profile reader would refuse it: required keys in its order, key
 * types, base_address an integer 0..65535. Unknown keys are allowed, as the reader
 * ignores them. Numbers must be finite because JSON cannot carry anything else.
 */
export function templateOf(v: unknown): SimDeviceProfile | string {
  if (!isObject(v)) return 'invalid type: expected struct SimDeviceProfile';
  const t = withCurrentKeys(v, OLD_PROFILE_KEYS);
  if (typeof t === 'string') return t;
  for (const key of PROFILE_TEXT_FIELDS) {
    const problem = memberProblem(t, key, TEXT);
    if (problem) return problem;
  }
  if (!('base_address' in t)) return 'missing field `base_address`';
  if (!BASE_ADDRESS.test(t.base_address)) return 'invalid value for `base_address`: expected an integer 0..65535';
  const listProblem = memberProblem(t, 'registers', LIST);
  if (listProblem) return listProblem;
  const registers: SimRegisterDef[] = [];
  for (const [i, def] of (t.registers as unknown[]).entries()) {
    const read = definitionOf(def);
    if (typeof read === 'string') return `registers[${i}]: ${read}`;
    registers.push(read);
  }
  return { ...(t as unknown as SimDeviceProfile), registers };
}

/** Why the back end would refuse `v` as a template (see templateOf), or null when it would read it. */
export function profileProblem(v: unknown): string | null {
  const t = templateOf(v);
  return typeof t === 'string' ? t : null;
}

/**
 * The user's templates. Entries the back end could not read are left out: they could
 * neither be listed sensibly nor simulated.
 */
export function readCustomTemplates(store: TextStore): SimDeviceProfile[] {
  return loadList(store, CUSTOM_TEMPLATES_KEY)
    .map(templateOf)
    .filter((t): t is SimDeviceProfile => typeof t !== 'string');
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
  const needed = t.base_address + templateRegisterCount(t);
  if (needed <= served) return null;
  return `Profile needs ${formatCount(needed)} registers, the server serves ${formatCount(served)}: restart the server to serve them all`;
}

/** What a setpoint's row says of it: masters may write it within its range. Null for others. */
export function setpointHint(def: Pick<SimRegisterDef, 'writable' | 'min' | 'max' | 'unit'>): string | null {
  if (!def.writable) return null;
  const [lo, hi] = def.min <= def.max ? [def.min, def.max] : [def.max, def.min];
  const unit = def.unit ? ` ${def.unit}` : '';
  return `Setpoint: masters may write ${lo} to ${hi}${unit}; other values get exception 03`;
}
