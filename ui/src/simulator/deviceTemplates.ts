// The device templates (the built-in ones are in ./builtInTemplates): the user's own
// templates and their storage, the register span of a template, and a check that a
// template is one the back end's profile reader will take.

import { loadList, saveList, type TextStore } from '../shared/storage';
import type { SimDeviceProfile, SimRegisterDef } from '../wire';
import { formatCount } from '../shared/count';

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
  return `Profile needs ${formatCount(needed)} registers, the server serves ${formatCount(served)}: restart the server to serve them all`;
}

/** What a setpoint's row says of it: masters may write it within its range. Null for others. */
export function setpointHint(def: Pick<SimRegisterDef, 'writable' | 'min' | 'max' | 'unit'>): string | null {
  if (!def.writable) return null;
  const [lo, hi] = def.min <= def.max ? [def.min, def.max] : [def.max, def.min];
  const unit = def.unit ? ` ${def.unit}` : '';
  return `Setpoint: masters may write ${lo} to ${hi}${unit}; other values get exception 03`;
}
