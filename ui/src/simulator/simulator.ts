// The simulator as the page drives it: choosing and loading device templates, Play and
// Pause, the live-values timer, locks, and the custom templates and their dialog.
import { appendLog } from '../log/log';
import { errorText } from '../shared/errorText';
import type { TextStore } from '../shared/storage';
import { browserTimers, type Timers } from '../shared/timers';
import type { AppStore, UiState } from '../shell/appState';
import type { SimDeviceProfile, SimRegisterDef, Invoke } from '../wire';
import {
  ADDED_EDITOR_DEFINITION,
  addCustomTemplate,
  loadedProfileMessage,
  makeCustomTemplate,
  NEW_CUSTOM_OPTION,
  profileFitProblem,
  savedCustomTemplateMessage,
  templateRegisterCount,
  withLocks,
} from './deviceTemplates';
import { initialLiveValues, nextLiveValues } from './liveValues';
import { INITIAL_DIALOG, type SimState, type TemplateDialog } from './simState';

export const LIVE_VALUES_MS = 500;

export interface SimulatorOptions {
  /** Where custom templates persist; null keeps them for the session only. */
  storage: TextStore | null;
  /** Raises the slave's register count to at least `needed`; never lowers it. */
  raiseRegisterCount(needed: number): void;
  timers?: Pick<Timers, 'setInterval' | 'clearInterval'>;
  now?: () => number;
}

export interface Simulator {
  /** A value of the template list: a template id, "" or the new-custom entry. */
  choose(value: string): Promise<void>;
  load(template: SimDeviceProfile): Promise<void>;
  togglePlay(): Promise<void>;
  setTick(ms: number): void;
  toggleLock(index: number): Promise<void>;
  /** Before the slave server stops: a running simulation is stopped first. */
  stopBeforeServerStop(): Promise<void>;
  openDialog(): void;
  closeDialog(): void;
  setDialogName(name: string): void;
  editDefinition(index: number, patch: Partial<SimRegisterDef>): void;
  addDefinition(): void;
  removeDefinition(index: number): void;
  saveTemplate(): void;
  dispose(): void;
}

export function createSimulator(store: AppStore, invoke: Invoke, options: SimulatorOptions): Simulator {
  const timers = options.timers ?? browserTimers;
  const now = options.now ?? Date.now;
  const sim = () => store.get().sim;
  const setSim = (patch: Partial<SimState> | ((s: SimState) => Partial<SimState>)) =>
    store.set((s) => ({ sim: { ...s.sim, ...(typeof patch === 'function' ? patch(s.sim) : patch) } }));
  const setDialog = (patch: Partial<TemplateDialog>) => setSim((s) => ({ dialog: { ...s.dialog, ...patch } }));

  // Read results are applied only while the back end holds the loaded template (it got
  // there through a load or a Play); before that it answers for whatever it was given
  // earlier, whose values would land on the wrong definitions. `generation` drops the
  // answers of reads sent before the latest choice.
  let generation = 0;
  let delivered = false;
  // The register count the running server was started with; raising the page's count
  // while it runs does not change the table the server serves.
  let served = store.get().slaveSettings.registerCount;

  // The running slave grows its tables to hold a template; the page's count follows.
  const followTableSize = (answer: unknown) => {
    const count = (answer as { register_count?: unknown } | null)?.register_count;
    if (typeof count !== 'number' || count <= served) return;
    appendLog(store, 'info', `Slave tables grown from ${served} to ${count} registers for the template`);
    served = count;
    options.raiseRegisterCount(count);
  };

  const load = async (template: SimDeviceProfile) => {
    const mine = ++generation;
    delivered = false;
    setSim({ template, running: false, liveValues: initialLiveValues(template) });
    // A loaded template is shown decoded; the tables' own tabs stay a click away.
    store.set({ slaveTab: 'template' });
    options.raiseRegisterCount(template.base_address + templateRegisterCount(template));
    if (!store.get().slaveRunning) return;
    try {
      const answer = await invoke('sim_load_profile', { profile: withLocks(template, sim().locked) });
      if (mine === generation) delivered = true;
      appendLog(store, 'info', loadedProfileMessage(template));
      followTableSize(answer);
      const problem = profileFitProblem(template, served);
      if (problem) appendLog(store, 'error', problem);
    } catch (e) {
      appendLog(store, 'error', `Load profile failed: ${errorText(e)}`);
    }
  };

  const openDialog = () => setDialog({ open: true });

  const choose = async (value: string) => {
    if (value === NEW_CUSTOM_OPTION) return openDialog();
    const { findTemplate } = await import('./builtInTemplates');
    const found = findTemplate(value, store.get().customTemplates);
    if (found) await load(found);
  };

  const togglePlay = async () => {
    const { template, running, tickMs, locked } = sim();
    if (!template || !store.get().slaveRunning) return;
    if (running) {
      try {
        await invoke('sim_stop', {});
        setSim({ running: false });
        appendLog(store, 'info', 'Simulation paused');
      } catch (e) {
        appendLog(store, 'error', `Sim stop failed: ${errorText(e)}`);
      }
      return;
    }
    const mine = generation;
    try {
      const answer = await invoke('sim_start', { profile: withLocks(template, locked), interval_ms: tickMs });
      if (mine === generation) delivered = true;
      followTableSize(answer);
      setSim({ running: true });
      appendLog(store, 'info', `Simulation started (${tickMs}ms tick)`);
    } catch (e) {
      appendLog(store, 'error', `Sim start failed: ${errorText(e)}`);
    }
  };

  const toggleLock = async (index: number) => {
    const locked = sim().locked.includes(index);
    try {
      await invoke('sim_lock_register', { register_index: index, locked: !locked });
    } catch (e) {
      appendLog(store, 'error', `${locked ? 'Unlock' : 'Lock'} failed: ${errorText(e)}`);
      return;
    }
    setSim((s) => ({
      locked: locked ? s.locked.filter((i) => i !== index) : s.locked.includes(index) ? s.locked : [...s.locked, index],
    }));
  };

  const stopBeforeServerStop = async () => {
    if (!sim().running) return;
    try {
      await invoke('sim_stop', {});
    } catch {
      // The server stops all the same.
    }
    setSim({ running: false });
  };

  // The live-values timer runs while a template is loaded and the server runs, in either mode.
  let liveTimer: unknown = null;
  const readLive = async () => {
    const mine = generation;
    let result: unknown;
    try {
      result = await invoke('sim_read_values', {});
    } catch {
      return;
    }
    if (mine !== generation || !delivered) return;
    setSim((s) => ({ liveValues: nextLiveValues(s.liveValues, result) }));
  };
  const wantsLive = (s: UiState) => s.sim.template !== null && s.slaveRunning;
  const syncLiveTimer = (s: UiState) => {
    if (wantsLive(s) && liveTimer === null) {
      liveTimer = timers.setInterval(() => void readLive(), LIVE_VALUES_MS);
    } else if (!wantsLive(s) && liveTimer !== null) {
      timers.clearInterval(liveTimer);
      liveTimer = null;
    }
  };
  const unsubscribe = store.subscribe((s, prev) => {
    if (!prev.slaveRunning && s.slaveRunning) served = s.slaveSettings.registerCount;
    // However the server came to stop, no simulation is playing in the page's view.
    if (prev.slaveRunning && !s.slaveRunning && s.sim.running) setSim({ running: false });
    syncLiveTimer(store.get());
  });
  syncLiveTimer(store.get());

  const saveTemplate = () => {
    const { name, definitions } = sim().dialog;
    const made = makeCustomTemplate(name, definitions, now());
    if (!made) return;
    const next = addCustomTemplate(options.storage ?? memoryOnly, store.get().customTemplates, made);
    store.set({ customTemplates: next });
    setSim({ dialog: { ...INITIAL_DIALOG, definitions } });
    appendLog(store, 'info', savedCustomTemplateMessage(made));
  };

  return {
    choose,
    load,
    togglePlay,
    setTick: (ms) => setSim({ tickMs: ms }),
    toggleLock,
    stopBeforeServerStop,
    openDialog,
    // The backdrop closes the dialog and keeps what was typed.
    closeDialog: () => setDialog({ open: false }),
    setDialogName: (name) => setDialog({ name }),
    editDefinition(index, patch) {
      setSim((s) => ({
        dialog: { ...s.dialog, definitions: s.dialog.definitions.map((d, i) => (i === index ? { ...d, ...patch } : d)) },
      }));
    },
    addDefinition: () => setSim((s) => ({ dialog: { ...s.dialog, definitions: [...s.dialog.definitions, { ...ADDED_EDITOR_DEFINITION }] } })),
    removeDefinition(index) {
      setSim((s) => ({ dialog: { ...s.dialog, definitions: s.dialog.definitions.filter((_, i) => i !== index) } }));
    },
    saveTemplate,
    dispose() {
      unsubscribe();
      if (liveTimer !== null) timers.clearInterval(liveTimer);
      liveTimer = null;
    },
  };
}

const memoryOnly: TextStore = { getItem: () => null, setItem: () => {}, removeItem: () => {} };
