// The master session as the page runs it: connect, cancel, disconnect, the poll loop and
// writes; the serial-line flows are serial.ts's. The back end never polls on its own; this does.
import { buildTags } from '../blocks/blocks';
import { appendLog } from '../log/log';
import { errorText } from '../shared/errorText';
import { firstLimitError, PORT_LIMIT, UNIT_ID_LIMIT } from '../shared/fieldLimits';
import { parseValueText } from '../shared/numberText';
import { markApplyStart } from '../shared/perf';
import { browserTimers, type Timers } from '../shared/timers';
import type { AppStore, UiState } from '../shell/appState';
import { INITIAL_SESSION, setSession } from './masterState';
import type { WriteFunction } from './writePlan';
import { pollSummary } from './pollSummary';
import type { Invoke, ModbusTag } from '../wire';
import { createSerialFlows, type SerialFlows } from './serial';
import { readApplied, watchErrorLines } from './sessionHealth';
import { sessionChecks, sessionConfig } from './sessionOptions';

export const DEFAULT_POLL_MS = 1000;

export interface Master extends SerialFlows {
  connect(): Promise<void>;
  cancel(): void;
  disconnect(): Promise<void>;
  /** One read of the tags the blocks describe now. */
  read(): Promise<void>;
  startPolling(intervalMs: number): void;
  stopPolling(): void;
  write(valueText: string, dialogType: string, fn?: WriteFunction): Promise<void>;
  dispose(): void;
}

export function pollInterval(ms: number): number {
  return ms > 0 && Number.isFinite(ms) ? ms : DEFAULT_POLL_MS;
}

const INTEGER = /^[+-]?\d+$/;
const HEX = /^0x[0-9a-f]+$/i;

/**
 * What a write sends for what the dialog holds. A whole number for a 64-bit integer tag
 * goes as decimal text: a JavaScript number would round it above 2^53.
 */
export function writeValue(text: string, dialogType: string, tagType = ''): number | string | null {
  if (dialogType === 'bool' && (text === 'true' || text === 'false')) return text === 'true' ? 1 : 0;
  const t = text.trim();
  if ((tagType === 'int64' || tagType === 'uint64') && (INTEGER.test(t) || HEX.test(t))) return BigInt(t.replace(/^\+/, '')).toString();
  return parseValueText(text);
}

/** Why a row of this area takes no writes, or null when it does. */
export function readOnlyText(area: string): string | null {
  if (area === 'input') return 'Input registers are read-only';
  if (area === 'discrete') return 'Discrete inputs are read-only';
  return null;
}

/** The tags the blocks describe now, in the order the session's word order gives them. */
export function pollTags(s: Pick<UiState, 'blocks' | 'wordOrder'>): ModbusTag[] {
  return buildTags(s.blocks, s.wordOrder);
}

export function createMaster(store: AppStore, invoke: Invoke, timers: Timers = browserTimers): Master {
  let pollTimer: unknown = null;
  // Results of reads started under an earlier connection are dropped.
  let generation = 0;

  const stopWatching = watchErrorLines(store);
  // Block edits while connected change what is polled from the next poll: the log says so.
  let polledBlocks = store.get().blocks;
  const stopWatchingBlocks = store.subscribe((s) => {
    if (s.blocks === polledBlocks) return;
    polledBlocks = s.blocks;
    if (s.session.connected) appendLog(store, 'info', `Now polling ${pollSummary(pollTags(s), s.blocks.length)}`, Date.now(), 'other', 'master');
  });

  const stopPolling = () => {
    if (pollTimer !== null) timers.clearInterval(pollTimer);
    pollTimer = null;
  };

  // Each read takes the blocks as they are when it starts, and its answer is kept by
  // the tags it was sent with: edits apply from the next poll, and a poll answered
  // after an edit never lends its values to other rows.
  const read = async () => {
    const mine = generation;
    const started = timers.now();
    const tags = pollTags(store.get());
    try {
      const result = await invoke('read_tags', { tags, words: true, failures: true });
      if (mine !== generation) return;
      markApplyStart();
      setSession(store, readApplied(store.get().session, tags, result, Date.now(), Math.round(timers.now() - started)));
    } catch (e) {
      if (mine !== generation) return;
      setSession(store, { error: errorText(e), readFailure: null, polledAt: Date.now() });
    }
  };

  // One poll read at a time: the back end answers reads one after another, each group
  // waiting up to 5 s on a silent device, so ticks that did not wait would pile up
  // without bound and hold a disconnect behind all of them.
  let pollBusy: number | null = null;
  const pollOnce = () => {
    if (pollBusy === generation) return;
    const mine = (pollBusy = generation);
    void read().finally(() => {
      if (pollBusy === mine) pollBusy = null;
    });
  };

  const startPolling = (intervalMs: number) => {
    stopPolling();
    pollTimer = timers.setInterval(pollOnce, intervalMs);
    pollOnce();
  };

  const connected = (rx: string, info: (summary: string) => string, intervalMs: number) => {
    setSession(store, { connected: true, connecting: false });
    appendLog(store, 'rx', rx, Date.now(), 'other', 'master');
    generation++;
    startPolling(intervalMs);
    const s = store.get();
    appendLog(store, 'info', info(pollSummary(pollTags(s), s.blocks.length)), Date.now(), 'other', 'master');
  };

  const connect = async () => {
    const { tcpForm, wordOrder } = store.get();
    // The form shows what is out of range beside the field.
    if (firstLimitError([[PORT_LIMIT, tcpForm.port], [UNIT_ID_LIMIT, tcpForm.unitId]])) return;
    const ms = pollInterval(tcpForm.pollInterval);
    if (firstLimitError(sessionChecks(tcpForm))) return;
    const config = {
      ip: tcpForm.host,
      port: tcpForm.port,
      unit_id: tcpForm.unitId,
      endianness: wordOrder,
      ...sessionConfig(tcpForm),
    };
    appendLog(store, 'info', `Connecting to ${tcpForm.host}:${tcpForm.port}…`);
    const device = { transport: 'tcp' as const, host: tcpForm.host, port: tcpForm.port, unitId: tcpForm.unitId };
    setSession(store, { connecting: true, error: null, readFailure: null, writeError: null, cancelled: false, device });
    // A cancel, or a newer attempt, makes this attempt's outcome irrelevant.
    const attempt = ++generation;
    try {
      await invoke('connect', { config });
      if (attempt !== generation || store.get().session.cancelled) return;
      connected('Connected', (summary) => `Polling ${summary} every ${ms}ms`, ms);
    } catch (e) {
      if (attempt !== generation || store.get().session.cancelled) return;
      setSession(store, { error: errorText(e), connected: false, connecting: false, device: null });
    }
  };

  const cancel = () => {
    generation++;
    setSession(store, { cancelled: true, connecting: false, connected: false, error: null, device: null });
    appendLog(store, 'info', 'Connection cancelled');
  };

  const disconnect = async () => {
    stopPolling();
    generation++;
    const done = invoke('disconnect', {}).catch(() => undefined);
    appendLog(store, 'info', 'Disconnected');
    await done;
    setSession(store, {
      connected: false,
      readings: INITIAL_SESSION.readings,
      readAt: INITIAL_SESSION.readAt,
      pollCount: 0,
      connecting: false,
      device: null,
    });
  };

  const write = async (valueText: string, dialogType: string, fn?: WriteFunction) => {
    const target = store.get().writeTarget;
    if (!target) return;
    const readOnly = readOnlyText(target.area);
    if (readOnly) {
      appendLog(store, 'error', `${readOnly}: nothing was written to ${target.name}`);
      store.set({ writeTarget: null });
      return;
    }
    setSession(store, { writeError: null });
    appendLog(store, 'tx', `Write ${valueText} (${dialogType}) to ${target.name}${fn ? ` with function ${String(fn).padStart(2, '0')}` : ''}`);
    // The tag as its row reads it, the row's order and unit included.
    const tag = target.tag ?? {
      name: target.name,
      address: target.address,
      type: target.type === 'string' ? 'uint16' : target.type,
      scale: 1,
      register_area: target.area,
    };
    try {
      await invoke('write_tag', { tag, value: writeValue(valueText, dialogType, tag.type), ...(fn ? { function: fn } : {}) });
    } catch (e) {
      setSession(store, { writeError: errorText(e) });
    }
    await read();
    // The dialog may have been cancelled meanwhile, and another one opened.
    if (store.get().writeTarget === target) store.set({ writeTarget: null });
  };

  const serial = createSerialFlows(store, invoke, {
    begin: () => ++generation,
    isCurrent: (attempt) => attempt === generation,
    connected,
  });

  return {
    connect,
    cancel,
    disconnect,
    read,
    startPolling,
    stopPolling,
    write,
    ...serial,
    dispose() {
      stopPolling();
      stopWatching();
      stopWatchingBlocks();
    },
  };
}
