// The device list's actions, and one master per device: each polls on its own timer
// through its own view of the store, so a lost or slow device never holds another back.
import { EMPTY_BLOCK_EDITOR } from '../blocks/blockState';
import { appendLog } from '../log/log';
import { LOGGER_IDLE } from '../logger/logger';
import { INITIAL_STATS } from '../stats/stats';
import { createLogger, type Logger } from '../logger/actions';
import { createMaster, type Master } from '../master/master';
import { createStats, type Stats } from '../stats/actions';
import { INITIAL_SESSION } from '../master/masterState';
import { watchSessionHealth } from '../master/sessionHealth';
import { browserTimers, type Timers } from '../shared/timers';
import type { AppStore, UiState } from '../shell/appState';
import type { EventName, Files, Invoke, Listen } from '../wire';
import {
  DEFAULT_DEVICE,
  deviceSlice,
  freshDeviceId,
  freshDeviceName,
  sliceOf,
  type DeviceRecord,
  type DeviceSlice,
} from './deviceState';
import { deviceStore } from './deviceStore';
import { relabelSeries } from './deviceTrends';

/** Commands that act on one device's session: they carry its id. */
const DEVICE_COMMANDS = new Set<string>([
  'connect',
  'connect_rtu',
  'disconnect',
  'read_tags',
  'write_tag',
  'reconnect_now',
  'master_stats',
  'logger_start',
  'logger_append',
  'logger_roll',
  'logger_stop',
  'read_device_identification',
  'mask_write_register',
  'read_write_registers',
  'raw_pdu',
]);

/** The invoke of one device: its id on every command of its session ("default" goes without, as older scripts do). */
export function deviceInvoke(invoke: Invoke, id: string): Invoke {
  if (id === DEFAULT_DEVICE) return invoke;
  return ((name, args) => invoke(name, (DEVICE_COMMANDS.has(name) ? { ...args, device: id } : args) as never)) as Invoke;
}

/** The events of one device: those naming it, and for "default" those naming none. */
export function deviceListen(listen: Listen, id: string): Listen {
  return (event: EventName, handler) =>
    listen(event, (payload) => {
      const named = payload && typeof payload === 'object' ? (payload as { device?: unknown }).device : undefined;
      if ((typeof named === 'string' ? named : DEFAULT_DEVICE) === id) handler(payload);
    });
}

export interface Devices {
  /** The selected device's master: what the forms and the tag table drive. */
  readonly selected: Master;
  /** The selected device's data logger and statistics. */
  readonly logger: Logger;
  readonly stats: Stats;
  masterOf(id: string): Master | null;
  add(): string;
  duplicate(id: string): string | null;
  rename(id: string, name: string): void;
  /** Asks first; the yes calls remove. */
  askRemove(id: string): void;
  remove(id: string): Promise<void>;
  select(id: string): void;
  setEnabled(id: string, enabled: boolean): void;
  dispose(): void;
}

/** A new device's own fields: the form and blocks it starts from, no session, logger or figures of its own yet. */
function freshSlice(from: DeviceSlice): DeviceSlice {
  return { ...from, session: INITIAL_SESSION, writeTarget: null, blockEditor: EMPTY_BLOCK_EDITOR, selectedBlock: 0, stats: INITIAL_STATS, logger: LOGGER_IDLE };
}

interface Running {
  master: Master;
  logger: Logger;
  stats: Stats;
  stop: () => void;
}

const NO_FILES: Files = {
  save: async () => null,
  saveTo: async () => {
    throw 'no files here';
  },
  open: async () => null,
  choose: async () => null,
};

export function createDevices(store: AppStore, invoke: Invoke, listen: Listen, timers: Timers = browserTimers, files: Files = NO_FILES): Devices {
  const running = new Map<string, Running>();

  const start = (id: string) => {
    const scoped = deviceStore(store, id);
    // A disabled device's ticks read nothing; its session and its timer stay.
    const own: Timers = {
      now: () => timers.now(),
      setInterval: (fn, ms) => timers.setInterval(() => store.get().devices[id]?.enabled !== false && fn(), ms),
      clearInterval: (h) => timers.clearInterval(h),
    };
    const ownInvoke = deviceInvoke(invoke, id);
    const master = createMaster(scoped, ownInvoke, own);
    const stopHealth = watchSessionHealth(scoped, deviceListen(listen, id));
    // Each device logs its own polls to its own file; its figures are its session's.
    const logger = createLogger(scoped, ownInvoke, files);
    const stats = createStats(scoped, ownInvoke);
    running.set(id, { master, logger, stats, stop: () => (master.dispose(), stopHealth()) });
  };
  // The masters follow the list, whoever changed it (this module, a workspace opened).
  const follow = (order: readonly string[]) => {
    for (const [id, r] of running) {
      if (order.includes(id)) continue;
      r.stop();
      running.delete(id);
    }
    for (const id of order) if (!running.has(id)) start(id);
  };
  follow(store.get().deviceOrder);
  const stopFollowing = store.subscribe((s, previous) => {
    if (s.deviceOrder !== previous.deviceOrder) follow(s.deviceOrder);
    // Series named "device · tag" follow the names in the list.
    if (s.devices !== previous.devices || s.deviceOrder !== previous.deviceOrder) {
      const relabelled = relabelSeries(s);
      if (relabelled.trends) store.set(relabelled);
    }
  });

  const masterOf = (id: string) => running.get(id)?.master ?? null;
  const current = () => running.get(store.get().selectedDevice)!;
  // Views keep one Master (logger, stats); each call goes to the device selected when it is made.
  const ofSelected = <T extends object>(part: (r: Running) => T) =>
    new Proxy({} as T, { get: (_, key) => (part(current()) as Record<PropertyKey, unknown>)[key] });
  const selected = ofSelected((r) => r.master);

  const names = (s: UiState) => s.deviceOrder.map((d) => s.devices[d]!.name);

  const insert = (record: DeviceRecord, after: string | null) => {
    store.set((s) => {
      const at = after === null ? s.deviceOrder.length : s.deviceOrder.indexOf(after) + 1;
      const order = [...s.deviceOrder];
      order.splice(at, 0, record.id);
      return { devices: { ...s.devices, [record.id]: record }, deviceOrder: order };
    });
  };

  const select = (id: string) => {
    const s = store.get();
    if (id === s.selectedDevice || !s.devices[id]) return;
    const leaving = s.devices[s.selectedDevice];
    const devices = leaving ? { ...s.devices, [s.selectedDevice]: { ...leaving, slice: sliceOf(s) } } : s.devices;
    // The forms are made again from the device's values; the tag table's row choices are the old device's.
    store.set({ ...devices[id]!.slice, devices, selectedDevice: id, tcpFormVersion: s.tcpFormVersion + 1, highlightedRow: null, decodeRow: null });
  };

  const remove = async (id: string) => {
    const s = store.get();
    if (!s.devices[id] || s.deviceOrder.length <= 1) return;
    const r = running.get(id);
    const name = s.devices[id]!.name;
    if (r && deviceSlice(s, id)?.session.connected) await r.master.disconnect();
    // The back end forgets the device too; one it never had answers with an error, which changes nothing here.
    if (id !== DEFAULT_DEVICE) await invoke('device_remove', { device: id }).catch(() => undefined);
    if (store.get().selectedDevice === id) {
      const order = store.get().deviceOrder;
      const i = order.indexOf(id);
      select(order[i + 1] ?? order[i - 1]!);
    }
    store.set((st) => {
      const { [id]: _gone, ...devices } = st.devices;
      return {
        devices,
        deviceOrder: st.deviceOrder.filter((d) => d !== id),
        watchPins: st.watchPins.filter((p) => p.device !== id),
        trends: st.trends.filter((t) => t.device !== id),
        deviceFilter: st.deviceFilter === id ? null : st.deviceFilter,
      };
    });
    appendLog(store, 'info', `Removed the device "${name}"`);
  };

  return {
    selected,
    logger: ofSelected((r) => r.logger),
    stats: ofSelected((r) => r.stats),
    masterOf,
    add() {
      const s = store.get();
      const id = freshDeviceId(s.deviceOrder);
      const base = sliceOf(s);
      // A new device starts from the selected one's form and blocks, with no session of its own.
      const slice = freshSlice(base);
      insert({ id, name: freshDeviceName(`Device ${s.deviceOrder.length + 1}`, names(s)), enabled: true, slice }, null);
      select(id);
      return id;
    },
    duplicate(id) {
      const s = store.get();
      const from = deviceSlice(s, id);
      if (!from) return null;
      const copy = freshDeviceId(s.deviceOrder);
      const slice = freshSlice(from);
      insert({ id: copy, name: freshDeviceName(`${s.devices[id]!.name} copy`, names(s)), enabled: true, slice }, id);
      select(copy);
      return copy;
    },
    rename(id, name) {
      const trimmed = name.trim();
      const s = store.get();
      const record = s.devices[id];
      if (!record || trimmed === '' || trimmed === record.name) return;
      store.set({ devices: { ...s.devices, [id]: { ...record, name: trimmed } } });
    },
    askRemove(id) {
      const record = store.get().devices[id];
      if (record) store.set({ confirm: { kind: 'remove-device', device: id, name: record.name } });
    },
    remove,
    select,
    setEnabled(id, enabled) {
      const s = store.get();
      const record = s.devices[id];
      if (!record || record.enabled === enabled) return;
      store.set({ devices: { ...s.devices, [id]: { ...record, enabled } } });
      appendLog(store, 'info', `${enabled ? 'Polling' : 'Stopped polling'} "${record.name}"`);
    },
    dispose() {
      stopFollowing();
      for (const r of running.values()) r.stop();
      running.clear();
    },
  };
}
