// The slave's refresh loop: while slave mode is shown and the server runs, it reads the
// holding registers (and the table shown, if another) back, logs every change the
// simulator did not make, and shows the server's own "slave-log" lines.
import { appendKindedLogs, appendLogs } from '../log/log';
import { markSlaveApplyStart } from '../shared/perf';
import type { LogKind } from '../shared/records';
import type { Timers } from '../shared/timers';
import { shownUnit, unitArg, type AppStore, type UiState } from '../shell/appState';
import { templateSpan } from '../simulator/simState';
import { SLAVE_LOG_EVENT, type EventHandler, type Invoke, type Listen, type SlaveArea, type Unlisten } from '../wire';
import { slaveLogLine } from './slaveLogLine';
import { changeLines, keptPage, registerWords, type Span } from './slaveRegisters';
import { unitLogMessage } from './slaveUnits';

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

/** The words read back shown, on the page that still exists. */
export function showRegisters(store: AppStore, words: readonly number[]): void {
  store.set((s) => ({ slaveRegisters: words, slavePage: keptPage(s.slavePage, words.length) }));
}

export interface RefreshLoop {
  /** A write was answered: a read that was on its way meanwhile may hold the word from before it. */
  writeAnswered(): void;
  dispose(): void;
}

/** Follows the store: the loop runs, restarts with new settings and stops as the state says. */
export function startRefreshLoop(store: AppStore, invoke: Invoke, listen: Listen, timers: Timers): RefreshLoop {
  // The previous refresh's words. Kept across stops and mode switches: the first refresh
  // of a new run compares with the last one of the earlier run when the sizes match.
  let snapshot: readonly number[] = [];
  let snapshotUnit: number | null = null;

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
    if (answered === writesAnswered) showRegisters(store, words);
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

  return {
    writeAnswered() {
      writesAnswered++;
    },
    dispose() {
      stopFollowing();
      key = null;
      teardown();
    },
  };
}
