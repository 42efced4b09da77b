// The simulator as the page drives it: choosing and loading device templates, Play and
// Pause, the live-values timer, locks, and the custom templates and their dialog.
import { appendLog } from '../log/log';
import { errorText } from '../shared/errorText';
import type { TextStore } from '../shared/storage';
import { browserTimers, type Timers } from '../shared/timers';
import { shownUnit, unitArg, type AppStore, type UiState } from '../shell/appState';
import type { SimDeviceProfile, SimRegisterDef, Invoke } from '../wire';
import {
  areaPlural,
  bulkRange,
  bulkSeed,
  countingMessage,
  randomisedMessage,
  simulationStartedMessage,
  type BulkForm,
} from './bulkValues';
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

/** What the panel shows of a unit's simulation while another unit is shown. */
type ParkedSim = Pick<SimState, 'template' | 'liveValues' | 'running' | 'tickMs' | 'locked'>;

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
  /** Take effect at the next Play. */
  setTimeScale(scale: number): void;
  setDayCycle(on: boolean): void;
  editBulk(patch: Partial<BulkForm>): void;
  /** Random values over the bulk form's range, from its seed. */
  randomise(): Promise<void>;
  /** The bulk form's range counts up at every tick of the playing simulation. */
  countUp(): Promise<void>;
  stopCounting(): Promise<void>;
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
      const answer = await invoke('sim_load_profile', { profile: withLocks(template, sim().locked), ...unitArg(store.get()) });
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
    const { template, running, tickMs, locked, timeScale, dayCycle } = sim();
    if (!template || !store.get().slaveRunning) return;
    if (running) {
      try {
        await invoke('sim_stop', unitArg(store.get()));
        setSim({ running: false });
        appendLog(store, 'info', 'Simulation paused');
      } catch (e) {
        appendLog(store, 'error', `Sim stop failed: ${errorText(e)}`);
      }
      return;
    }
    const mine = generation;
    try {
      const answer = await invoke('sim_start', {
        profile: withLocks(template, locked),
        interval_ms: tickMs,
        ...(timeScale !== 1 ? { time_scale: timeScale } : {}),
        ...(dayCycle ? { day_cycle: true } : {}),
        ...unitArg(store.get()),
      });
      if (mine === generation) delivered = true;
      followTableSize(answer);
      // A start begins without counting ranges.
      setSim({ running: true, counting: 0 });
      appendLog(store, 'info', simulationStartedMessage(tickMs, timeScale, dayCycle));
    } catch (e) {
      appendLog(store, 'error', `Sim start failed: ${errorText(e)}`);
    }
  };

  // The range of the bulk form, or null after saying in the log what is wrong with it.
  const formRange = (what: string) => {
    const { bulk } = sim();
    const range = bulkRange(bulk, served);
    if ('problem' in range) {
      appendLog(store, 'error', `${what} failed: ${range.problem}`);
      return null;
    }
    return { area: bulk.area, ...range };
  };

  const randomise = async () => {
    if (!store.get().slaveRunning) return;
    const range = formRange('Randomise');
    if (!range) return;
    const seed = bulkSeed(sim().bulk.seed);
    if (seed === null) {
      appendLog(store, 'error', `Randomise failed: seed "${sim().bulk.seed.trim()}" is not a whole number`);
      return;
    }
    try {
      const answer = await invoke('sim_randomise', { ...range, seed });
      const written = (answer as { written?: unknown } | null)?.written;
      appendLog(store, 'info', randomisedMessage(range.area, range.first, range.last, seed, typeof written === 'number' ? written : range.last - range.first + 1));
    } catch (e) {
      appendLog(store, 'error', `Randomise failed: ${errorText(e)}`);
    }
  };

  const countUp = async () => {
    if (!store.get().slaveRunning) return;
    const range = formRange('Count up');
    if (!range) return;
    if (range.area === 'coil' || range.area === 'discrete') {
      appendLog(store, 'error', `Count up failed: ${areaPlural(range.area)} hold one bit; pick holding or input registers`);
      return;
    }
    try {
      const answer = await invoke('sim_increment', range);
      const ranges = (answer as { ranges?: unknown } | null)?.ranges;
      setSim((s) => ({ counting: typeof ranges === 'number' ? ranges : s.counting + 1 }));
      appendLog(store, 'info', countingMessage(range.area, range.first, range.last));
    } catch (e) {
      appendLog(store, 'error', `Count up failed: ${errorText(e)}`);
    }
  };

  const stopCounting = async () => {
    try {
      await invoke('sim_increment_clear', {});
      setSim({ counting: 0 });
      appendLog(store, 'info', 'No registers count up any more');
    } catch (e) {
      appendLog(store, 'error', `Stop counting failed: ${errorText(e)}`);
    }
  };

  const toggleLock = async (index: number) => {
    const locked = sim().locked.includes(index);
    try {
      await invoke('sim_lock_register', { register_index: index, locked: !locked, ...unitArg(store.get()) });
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
      await invoke('sim_stop', unitArg(store.get()));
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
      result = await invoke('sim_read_values', unitArg(store.get()));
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
  // Each unit of the slave plays its own template: the panel shows the one of the unit
  // the register view shows, and the others wait here (the back end keeps them playing).
  const parked = new Map<number, { sim: ParkedSim; delivered: boolean }>();
  let unitShown = shownUnit(store.get());
  const showUnit = (from: number | null, to: number | null) => {
    if (from !== null && store.get().slaveUnits.some((u) => u.unitId === from)) {
      const { template, liveValues, running, tickMs, locked } = sim();
      parked.set(from, { sim: { template, liveValues, running, tickMs, locked }, delivered });
    }
    const back = to === null ? undefined : parked.get(to);
    if (to !== null) parked.delete(to);
    generation++;
    delivered = back?.delivered ?? false;
    setSim(back?.sim ?? { template: null, liveValues: [], running: false, locked: [] });
  };
  const followUnit = (s: UiState, prev: UiState) => {
    const unit = shownUnit(s);
    if (s.slaveRunning && prev.slaveRunning && unit !== unitShown) showUnit(unitShown, unit);
    // The server stopped while another unit was shown: the panel goes back to the first's.
    const first = prev.slaveUnits[0]?.unitId;
    if (prev.slaveRunning && !s.slaveRunning && first !== undefined && unitShown !== first && parked.has(first)) {
      showUnit(null, first);
    }
    if (!s.slaveRunning) parked.clear();
    // A removed unit's panel is gone with it.
    for (const id of parked.keys()) if (!s.slaveUnits.some((u) => u.unitId === id)) parked.delete(id);
    unitShown = shownUnit(s);
  };

  const unsubscribe = store.subscribe((s, prev) => {
    if (s.slaveUnit !== prev.slaveUnit || s.slaveUnits !== prev.slaveUnits || s.slaveRunning !== prev.slaveRunning) followUnit(s, prev);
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
    setTimeScale: (scale) => setSim({ timeScale: scale }),
    setDayCycle: (on) => setSim({ dayCycle: on }),
    editBulk: (patch) => setSim((s) => ({ bulk: { ...s.bulk, ...patch } })),
    randomise,
    countUp,
    stopCounting,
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
