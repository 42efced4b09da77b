// The slave server as the page runs it: start over TCP or a serial line, stop, edits of
// single registers, and the refresh loop that reads the table back, logs every change
// and shows the server's own "slave-log" lines while slave mode is shown.
import { appendLog, appendLogs } from '../log/log';
import { errorText } from '../shared/errorText';
import { firstLimitError, PORT_LIMIT, UNIT_ID_LIMIT } from '../shared/fieldLimits';
import { markSlaveApplyStart } from '../shared/perf';
import { serialConfig } from '../shared/serialLine';
import { browserTimers, type Timers } from '../shared/timers';
import type { AppStore, SlaveSettings, UiState } from '../shell/appState';
import { SLAVE_LOG_EVENT, type EventHandler, type Invoke, type Listen, type Unlisten } from '../wire';
import {
  changeLines,
  keptPage,
  localWriteMessage,
  registerWords,
  startedRtuMessage,
  startedTcpMessage,
} from './slaveRegisters';

export interface SlaveOptions {
  timers?: Timers;
  /** Runs before the server stops: a running simulation is stopped first. */
  beforeStop?: () => Promise<void>;
}

export interface Slave {
  start(): Promise<void>;
  stop(): Promise<void>;
  /** Writes one register; `value` has passed the field's range test. */
  write(address: number, value: number): Promise<void>;
  dispose(): void;
}

export const BIND_ALL = '0.0.0.0';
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

function messageOf(payload: unknown): string | null {
  if (payload === null || typeof payload !== 'object') return null;
  const message = (payload as Record<string, unknown>).message;
  return typeof message === 'string' ? message : null;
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

  const showRegisters = (words: readonly number[]) =>
    store.set((s) => ({ slaveRegisters: words, slavePage: keptPage(s.slavePage, words.length) }));

  // ---- the refresh loop and the log subscription ----
  let key: string | null = null;
  let timer: unknown = null;
  let unlisten: Unlisten | null = null;
  // Results of reads started by a loop that has since been torn down are dropped, so a
  // read that lands after a stop does not bring the table back.
  let loop = 0;
  let pendingLines: string[] = [];

  // Events come in batches; their lines join the log once per batch.
  const flushLines = () => {
    const lines = pendingLines;
    pendingLines = [];
    appendLogs(store, 'rx', lines);
  };
  const onSlaveLog: EventHandler = (payload) => {
    const message = messageOf(payload);
    if (message === null) return;
    if (pendingLines.length === 0) queueMicrotask(flushLines);
    pendingLines.push(message);
  };

  const refresh = async (count: number) => {
    const mine = loop;
    let words: number[] | null;
    try {
      words = registerWords(await invoke('slave_read_registers', { start: 0, count }));
    } catch {
      return; // the table keeps its last values
    }
    if (mine !== loop || words === null) return;
    markSlaveApplyStart();
    appendLogs(store, 'rx', changeLines(snapshot, words));
    snapshot = words;
    showRegisters(words);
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
    unlisten = listen(SLAVE_LOG_EVENT, onSlaveLog);
    timer = timers.setInterval(() => void refresh(count), refreshInterval(s.slaveSettings.refreshMs));
  };

  const follow = (s: UiState) => {
    const next = loopKey(s);
    if (next === key) return;
    key = next;
    teardown();
    if (next !== null) setup(s);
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
        const config = { port, unit_id: unitId, register_count: count, bind_addr: BIND_ALL };
        // Sent only when off, so the call stays as it was for the default.
        const anyUnit = s.slaveSettings.answerAnyUnit ?? true;
        await invoke('slave_start', { config: anyUnit ? config : { ...config, answer_any_unit: false } });
        appendLog(store, 'info', startedTcpMessage(port, count));
      } else {
        const serial = s.slaveSerial;
        const unitId = s.slaveSettings.unitId;
        await invoke('slave_start_rtu', { serialConfig: serialConfig(serial), registerCount: count, unitId });
        appendLog(store, 'info', startedRtuMessage(serial.port, serial.baudRate, count));
      }
      store.set({ slaveRunning: true });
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
      store.set({ slaveRunning: false, slaveRegisters: [] });
      appendLog(store, 'info', 'Slave server stopped');
    } catch (e) {
      appendLog(store, 'error', `Slave stop failed: ${errorText(e)}`);
    }
  };

  const write = async (address: number, value: number) => {
    try {
      await invoke('slave_write_register', { address, value });
    } catch (e) {
      appendLog(store, 'error', `Write reg ${address} failed: ${errorText(e)}`);
      return;
    }
    store.set((s) =>
      address < s.slaveRegisters.length
        ? { slaveRegisters: s.slaveRegisters.map((w, i) => (i === address ? value : w)) }
        : {},
    );
    appendLog(store, 'tx', localWriteMessage(address, value));
  };

  return {
    start,
    stop,
    write,
    dispose() {
      stopFollowing();
      key = null;
      teardown();
    },
  };
}

/** What stops the TCP server from starting: a port or unit id out of range. */
export function slaveSettingsError(s: Pick<SlaveSettings, 'port' | 'unitId'>): string | null {
  return firstLimitError([
    [PORT_LIMIT, s.port],
    [UNIT_ID_LIMIT, s.unitId],
  ]);
}
