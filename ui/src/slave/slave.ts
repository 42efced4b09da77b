// The slave server as the page runs it: start over TCP or a serial line, stop, edits of
// single entries of any table, and the refresh loop that reads the holding registers
// (and the table shown, if another) back, logs every change the simulator did not make
// and shows the server's own "slave-log" lines while slave mode is shown.
import { appendKindedLogs, appendLog, appendLogs } from '../log/log';
import { errorText } from '../shared/errorText';
import { firstLimitError, PORT_LIMIT, UNIT_ID_LIMIT } from '../shared/fieldLimits';
import { markSlaveApplyStart } from '../shared/perf';
import { serialConfig } from '../shared/serialLine';
import { browserTimers, type Timers } from '../shared/timers';
import type { AppStore, SlaveSettings, UiState } from '../shell/appState';
import { templateSpan } from '../simulator/simState';
import type { LogKind } from '../shared/records';
import { SLAVE_LOG_EVENT, type EventHandler, type Invoke, type Listen, type SlaveArea, type SlaveConfig, type Unlisten } from '../wire';
import { slaveLogLine } from './slaveLogLine';
import {
  changeLines,
  keptPage,
  localWriteMessage,
  registerWords,
  startedRtuMessage,
  writeFailedMessage,
  type Span,
} from './slaveRegisters';
import { createWriteQueue } from './writeQueue';
import { shownUnit, unitArg } from '../shell/appState';
import { addUnitError, unitAddedMessage, unitLogMessage, unitRemovedMessage, unitsOf } from './slaveUnits';
import { allowedMasterList, allowedMastersError, BIND_ALL, localAddressesOf, startedTcpMessage } from './slaveReach';

export interface SlaveOptions {
  timers?: Timers;
  /** Runs before the server stops: a running simulation is stopped first. */
  beforeStop?: () => Promise<void>;
}

export interface Slave {
  start(): Promise<void>;
  stop(): Promise<void>;
  /**
   * Writes one entry of a table (the holding registers by default) as the user commits
   * it; `value` has passed the field's range test. Writes of one entry go out in commit
   * order and only the newest waiting one is sent. Resolves once this commit was
   * answered or replaced by a newer one that was.
   */
  write(address: number, value: number, area?: SlaveArea): Promise<void>;
  /** Asks for the machine's own addresses (the form's bind choices); a back end without the command leaves the list empty. */
  listAddresses(): Promise<void>;
  /** Serves one more unit on the running slave, with as many registers as the first; refused in the log when the id is taken or out of range. */
  addUnit(unitId: number): Promise<void>;
  /** Stops serving a unit (not the last); the view goes back to the first unit if it showed this one. */
  removeUnit(unitId: number): Promise<void>;
  /** Shows a unit's tables; read at once. */
  selectUnit(unitId: number): void;
  dispose(): void;
}

// Reads are not serialised, so an interval near zero would stack them without bound;
// the field's own step buttons stop here too.
export const MIN_REFRESH_MS = 100;

export function refreshInterval(ms: number): number {
  return Number.isFinite(ms) ? Math.max(MIN_REFRESH_MS, ms) : MIN_REFRESH_MS;
}

/** The loop's settings while it should run, null while it should not. */
function loopKey(s: UiState): string | null {
  if (s.mode !== 'slave' || !s.slaveRunning) return null;
  return `${s.slaveSettings.registerCount}/${refreshInterval(s.slaveSettings.refreshMs)}`;
}

/** The table shown besides the holding registers, which are always read. */
function shownArea(s: UiState): SlaveArea | null {
  return s.slaveTab === 'holding' || s.slaveTab === 'template' ? null : s.slaveTab;
}

/** A device template that needs more registers than the form holds raises the count; it never lowers it. */
export function raiseRegisterCount(store: AppStore, needed: number): void {
  store.set((s) => (s.slaveSettings.registerCount >= needed ? {} : { slaveSettings: { ...s.slaveSettings, registerCount: needed } }));
}

export function createSlave(store: AppStore, invoke: Invoke, listen: Listen, options: SlaveOptions = {}): Slave {
  const timers = options.timers ?? browserTimers;
  // The previous refresh's words. Kept across stops and mode switches: the first refresh
  // of a new run compares with the last one of the earlier run when the sizes match.
  let snapshot: readonly number[] = [];
  let snapshotUnit: number | null = null;

  const showRegisters = (words: readonly number[]) =>
    store.set((s) => ({ slaveRegisters: words, slavePage: keptPage(s.slavePage, words.length) }));

  // ---- the refresh loop and the log subscription ----
  let key: string | null = null;
  let timer: unknown = null;
  let unlisten: Unlisten | null = null;
  // Results of reads started by a loop that has since been torn down are dropped, so a
  // read that lands after a stop does not bring the table back.
  let loop = 0;
  let loopCount = 0;
  let pendingLines: { message: string; kind: LogKind }[] = [];
  // Bumped as each write is answered: a read that was on its way meanwhile may hold the
  // word from before the write, so its words are not shown.
  let writesAnswered = 0;
  // The simulator's registers, left out of the change lines: a playing template's ticks
  // are logged by the back end as one line each. The previous read's span covers a tick
  // that came just before a pause; a newly loaded template wrote its start values.
  let playingBefore: Span | null = null;
  let templateBefore: unknown = null;
  const simulatedSpans = (): Span[] => {
    const sim = store.get().sim;
    const playing = sim.running ? templateSpan(sim) : null;
    const loaded = sim.template !== templateBefore ? templateSpan(sim) : null;
    const spans = [playing, playingBefore, loaded].filter((x): x is Span => x !== null);
    playingBefore = playing;
    templateBefore = sim.template;
    return spans;
  };

  // Events come in batches; their lines join the log once per batch.
  const flushLines = () => {
    const lines = pendingLines;
    pendingLines = [];
    appendKindedLogs(store, 'rx', lines);
  };
  const onSlaveLog: EventHandler = (payload) => {
    const found = slaveLogLine(payload);
    if (found === null) return;
    const units = store.get().slaveUnits;
    const line = units.length > 1 ? { ...found, message: unitLogMessage(found.message, (payload as { unit_id?: unknown }).unit_id, units) } : found;
    if (pendingLines.length === 0) queueMicrotask(flushLines);
    pendingLines.push(line);
  };

  const refreshArea = async (count: number) => {
    const area = shownArea(store.get());
    if (area === null) return;
    const mine = loop;
    const answered = writesAnswered;
    let words: number[] | null;
    try {
      words = registerWords(await invoke('slave_read_registers', { start: 0, count, area, ...unitArg(store.get()) }));
    } catch {
      return;
    }
    if (mine !== loop || words === null || answered !== writesAnswered || shownArea(store.get()) !== area) return;
    const table = { area, words };
    store.set((s) => ({ slaveAreaTable: table, slavePage: keptPage(s.slavePage, words.length) }));
  };

  const refresh = async (count: number) => {
    const mine = loop;
    const answered = writesAnswered;
    const unit = shownUnit(store.get());
    let words: number[] | null;
    try {
      words = registerWords(await invoke('slave_read_registers', { start: 0, count, ...unitArg(store.get()) }));
    } catch {
      return; // the table keeps its last values
    }
    if (mine !== loop || words === null || unit !== shownUnit(store.get())) return;
    markSlaveApplyStart();
    // Another unit's tables are no change of these.
    if (unit === snapshotUnit) {
      const units = store.get().slaveUnits;
      const lines = changeLines(snapshot, words, simulatedSpans()).map((line) => unitLogMessage(line, unit, units));
      appendLogs(store, 'rx', lines, Date.now(), 'change');
    }
    snapshot = words;
    snapshotUnit = unit;
    if (answered === writesAnswered) showRegisters(words);
    await refreshArea(count);
  };

  const teardown = () => {
    loop++;
    if (timer !== null) timers.clearInterval(timer);
    timer = null;
    unlisten?.();
    unlisten = null;
    if (pendingLines.length) flushLines();
  };

  const setup = (s: UiState) => {
    const count = s.slaveSettings.registerCount;
    loopCount = count;
    unlisten = listen(SLAVE_LOG_EVENT, onSlaveLog);
    timer = timers.setInterval(() => void refresh(count), refreshInterval(s.slaveSettings.refreshMs));
  };

  // A newly chosen table is read at once rather than at the next tick of the loop.
  let areaBefore: SlaveArea | null = shownArea(store.get());
  let unitBefore = shownUnit(store.get());
  const follow = (s: UiState) => {
    const unit = shownUnit(s);
    const unitChanged = unit !== unitBefore;
    unitBefore = unit;
    if (unitChanged && key !== null && loopKey(s) === key) {
      // Another unit chosen: its tables are read at once, not at the next tick.
      if (shownArea(s) !== null) store.set({ slaveAreaTable: null });
      void refresh(loopCount);
    }
    const next = loopKey(s);
    const area = shownArea(s);
    const areaChanged = area !== areaBefore;
    areaBefore = area;
    if (areaChanged && area !== null) store.set({ slaveAreaTable: null });
    if (next !== key) {
      key = next;
      teardown();
      if (next !== null) setup(s);
      if (next !== null) void refreshArea(loopCount);
    } else if (key !== null && areaChanged) {
      void refreshArea(loopCount);
    }
  };
  const stopFollowing = store.subscribe((s) => follow(s));
  follow(store.get());

  // ---- the buttons ----
  const start = async () => {
    const s = store.get();
    const count = s.slaveSettings.registerCount;
    if (s.slaveTransport === 'rtu' && !s.slaveSerial.port) {
      appendLog(store, 'error', 'No serial port selected');
      return;
    }
    if (s.slaveTransport === 'tcp' && slaveSettingsError(s.slaveSettings)) return;
    try {
      if (s.slaveTransport === 'tcp') {
        const { port, unitId } = s.slaveSettings;
        const bindAddr = s.slaveSettings.bindAddr ?? BIND_ALL;
        const allowed = allowedMasterList(s.slaveSettings.allowedMasters ?? '');
        const readOnly = s.slaveSettings.readOnly ?? false;
        const config: SlaveConfig = { port, unit_id: unitId, register_count: count, bind_addr: bindAddr };
        // Each sent only when not the default, so the call stays as it was for the defaults.
        if (!(s.slaveSettings.answerAnyUnit ?? true)) config.answer_any_unit = false;
        if (allowed.length > 0) config.allowed_masters = allowed;
        if (readOnly) config.read_only = true;
        await invoke('slave_start', { config });
        appendLog(store, 'info', startedTcpMessage({ bindAddr, port, count, allowed, readOnly }));
      } else {
        const serial = s.slaveSerial;
        const unitId = s.slaveSettings.unitId;
        await invoke('slave_start_rtu', { serialConfig: serialConfig(serial), registerCount: count, unitId });
        appendLog(store, 'info', startedRtuMessage(serial.port, serial.baudRate, count));
      }
      const firstUnit = s.slaveSettings.unitId;
      store.set({ slaveRunning: true, slaveUnits: [{ unitId: firstUnit, registerCount: count }], slaveUnit: null });
      // The first look at the table; the change snapshot is the refresh loop's alone.
      const words = registerWords(await invoke('slave_read_registers', { start: 0, count }));
      if (words !== null && store.get().slaveRunning) showRegisters(words);
    } catch (e) {
      appendLog(store, 'error', `Slave start failed: ${errorText(e)}`);
    }
  };

  const stop = async () => {
    await options.beforeStop?.();
    try {
      await invoke('slave_stop', {});
      store.set({ slaveRunning: false, slaveRegisters: [], slaveAreaTable: null, slaveUnits: [], slaveUnit: null });
      appendLog(store, 'info', 'Slave server stopped');
    } catch (e) {
      appendLog(store, 'error', `Slave stop failed: ${errorText(e)}`);
    }
  };

  const send = async ({ area, address }: { area: SlaveArea; address: number }, value: number) => {
    try {
      // The holding registers' call stays as it was before the tables had names.
      const unit = unitArg(store.get());
      await invoke('slave_write_register', area === 'holding' ? { address, value, ...unit } : { address, value, area, ...unit });
    } catch (e) {
      appendLog(store, 'error', writeFailedMessage(address, area, errorText(e)));
      return;
    } finally {
      writesAnswered++;
    }
    const put = (words: readonly number[]) => words.map((w, i) => (i === address ? value : w));
    store.set((s) => {
      if (area === 'holding') return address < s.slaveRegisters.length ? { slaveRegisters: put(s.slaveRegisters) } : {};
      const t = s.slaveAreaTable;
      return t?.area === area && address < t.words.length ? { slaveAreaTable: { area, words: put(t.words) } } : {};
    });
    const now = store.get();
    appendLog(store, 'tx', unitLogMessage(localWriteMessage(address, value, area), shownUnit(now), now.slaveUnits), Date.now(), 'change');
  };
  // Keyed by table and address; the key object is looked up so that one entry is one key.
  const keys = new Map<string, { area: SlaveArea; address: number }>();
  const keyOf = (area: SlaveArea, address: number) => {
    const name = `${area}:${address}`;
    let k = keys.get(name);
    if (!k) keys.set(name, (k = { area, address }));
    return k;
  };
  const queue = createWriteQueue(send);
  const write = (address: number, value: number, area: SlaveArea = 'holding') => queue.commit(keyOf(area, address), value);

  const listAddresses = async () => {
    let addresses: ReturnType<typeof localAddressesOf> = [];
    try {
      addresses = localAddressesOf(await invoke('list_local_addresses', {}));
    } catch {
      // An older back end: the form offers all interfaces and this machine only.
    }
    store.set({ localAddresses: addresses });
  };

  const addUnit = async (unitId: number) => {
    const s = store.get();
    const refused = addUnitError(s.slaveUnits, unitId);
    if (refused) {
      appendLog(store, 'error', `Add unit failed: ${refused}`);
      return;
    }
    const count = s.slaveSettings.registerCount;
    try {
      const units = unitsOf(await invoke('slave_add_unit', { unit_id: unitId, register_count: count }));
      if (units) store.set({ slaveUnits: units, slaveUnit: unitId });
      appendLog(store, 'info', unitAddedMessage(unitId, count));
    } catch (e) {
      appendLog(store, 'error', `Add unit failed: ${errorText(e)}`);
    }
  };

  const removeUnit = async (unitId: number) => {
    try {
      const units = unitsOf(await invoke('slave_remove_unit', { unit_id: unitId }));
      if (units) store.set((s) => ({ slaveUnits: units, slaveUnit: s.slaveUnit === unitId ? null : s.slaveUnit }));
      appendLog(store, 'info', unitRemovedMessage(unitId));
    } catch (e) {
      appendLog(store, 'error', `Remove unit failed: ${errorText(e)}`);
    }
  };

  const selectUnit = (unitId: number) => store.set({ slaveUnit: unitId });

  return {
    start,
    stop,
    write,
    listAddresses,
    addUnit,
    removeUnit,
    selectUnit,
    dispose() {
      stopFollowing();
      key = null;
      teardown();
    },
  };
}

/** What stops the TCP server from starting: a port or unit id out of range, an allowed master that is not an address. */
export function slaveSettingsError(s: Pick<SlaveSettings, 'port' | 'unitId' | 'allowedMasters'>): string | null {
  return (
    firstLimitError([
      [PORT_LIMIT, s.port],
      [UNIT_ID_LIMIT, s.unitId],
    ]) ?? allowedMastersError(s.allowedMasters ?? '')
  );
}
