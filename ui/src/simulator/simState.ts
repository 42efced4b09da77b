// The device-template panel's part of the window state: the loaded template and what
// the page knows of its simulation, and the custom-template dialog's fields.
import type { TextStore } from '../shared/storage';
import type { SimDeviceProfile, SimRegisterDef } from '../wire';
import { INITIAL_BULK, type BulkForm } from './bulkValues';
import { DEFAULT_SIM_TICK_MS, FIRST_EDITOR_DEFINITION, readCustomTemplates, templateRegisterCount } from './deviceTemplates';

export interface TemplateDialog {
  open: boolean;
  name: string;
  definitions: readonly SimRegisterDef[];
}

export interface SimState {
  /** The template chosen last; stays through server stops. */
  template: SimDeviceProfile | null;
  /** One number per definition of the loaded template, matched by position. */
  liveValues: readonly number[];
  running: boolean;
  tickMs: number;
  /** Simulated seconds per real second, and whether the sun rises and sets; sent with Play. */
  timeScale: number;
  dayCycle: boolean;
  /** The bulk-values form, and how many ranges count up at the playing simulation's ticks. */
  bulk: BulkForm;
  counting: number;
  /** Definition indices locked through "sim_lock_register"; never emptied. */
  locked: readonly number[];
  dialog: TemplateDialog;
}

export const INITIAL_DIALOG: TemplateDialog = {
  open: false,
  name: '',
  definitions: [FIRST_EDITOR_DEFINITION],
};

export const INITIAL_SIM: SimState = {
  template: null,
  liveValues: [],
  running: false,
  tickMs: DEFAULT_SIM_TICK_MS,
  timeScale: 1,
  dayCycle: false,
  bulk: INITIAL_BULK,
  counting: 0,
  locked: [],
  dialog: INITIAL_DIALOG,
};

/** The simulator's fields of the window state: the simulation and the user's own templates. */
export interface SimulatorState {
  sim: SimState;
  customTemplates: readonly SimDeviceProfile[];
}

/** The stored list is read once here; every later change rewrites the whole key. */
export function initialSimulatorState(storage: TextStore | null): SimulatorState {
  return { sim: INITIAL_SIM, customTemplates: storage ? readCustomTemplates(storage) : [] };
}

/** The addresses the loaded template's values occupy (first to end - 1), or null without one. */
export function templateSpan(sim: Pick<SimState, 'template'>): { first: number; end: number } | null {
  const t = sim.template;
  return t ? { first: t.base_address, end: t.base_address + templateRegisterCount(t) } : null;
}
