// One device's view of the one store: the same state, with that device's own fields in
// place of the selected one's. What a device's session writes goes to its record while
// it is not selected and to the top level while it is, so the master, its health watch
// and its polling run unchanged for every device at once.
import type { AppStore, UiState } from '../shell/appState';
import type { LogRing } from '../log/logRing';
import type { LogDirection, LogKind } from '../shared/records';
import type { Listener, Update } from '../shared/store';
import { deviceLogMark } from './byDevice';
import { PER_DEVICE_KEYS, type DeviceSlice } from './deviceState';

const OWN = new Set<string>(PER_DEVICE_KEYS);

// While several devices are in the list, each line a device's session logs names it.
const named = new WeakMap<LogRing, Map<string, LogRing>>();
function namedLog(log: LogRing, name: string): LogRing {
  let byName = named.get(log);
  if (!byName) named.set(log, (byName = new Map()));
  let view = byName.get(name);
  if (!view) {
    view = new Proxy(log, {
      get: (ring, key) =>
        key === 'push'
          ? (t: number, d: LogDirection, message: string, kind?: LogKind) => ring.push(t, d, deviceLogMark(name) + message, kind)
          : typeof Reflect.get(ring, key) === 'function'
            ? (Reflect.get(ring, key) as (...a: unknown[]) => unknown).bind(ring)
            : Reflect.get(ring, key),
    });
    byName.set(name, view);
  }
  return view;
}

// One view per state and device, however many of the device's parts read it.
const views = new WeakMap<UiState, Map<string, UiState>>();

function viewOf(s: UiState, id: string): UiState {
  let byDevice = views.get(s);
  if (!byDevice) views.set(s, (byDevice = new Map()));
  let view = byDevice.get(id);
  if (!view) byDevice.set(id, (view = makeView(s, id)));
  return view;
}

function makeView(s: UiState, id: string): UiState {
  const record = s.devices[id];
  const log = record && s.deviceOrder.length > 1 ? namedLog(s.log, record.name) : s.log;
  if (s.selectedDevice === id) return log === s.log ? s : { ...s, log };
  return record ? { ...s, ...record.slice, log } : s;
}

/** What `patch` does to the state when it is device `id`'s. */
export function applyForDevice(s: UiState, id: string, patch: Partial<UiState>): Partial<UiState> {
  if (s.selectedDevice === id) return patch;
  const record = s.devices[id];
  // A device removed meanwhile: its late answers change nothing.
  if (!record) return {};
  const own: Partial<DeviceSlice> = {};
  const shared: Partial<UiState> = {};
  let ownChanged = false;
  for (const [k, v] of Object.entries(patch)) {
    if (OWN.has(k)) {
      (own as Record<string, unknown>)[k] = v;
      ownChanged = true;
    } else (shared as Record<string, unknown>)[k] = v;
  }
  if (!ownChanged) return shared;
  return { ...shared, devices: { ...s.devices, [id]: { ...record, slice: { ...record.slice, ...own } } } };
}

export function deviceStore(store: AppStore, id: string): AppStore {
  return {
    get: () => viewOf(store.get(), id),
    set(update: Update<UiState>) {
      store.set((s) => applyForDevice(s, id, typeof update === 'function' ? update(viewOf(s, id)) : update));
    },
    subscribe(listener: Listener<UiState>) {
      return store.subscribe((state, previous) => {
        if (!state.devices[id] && !previous.devices[id]) return;
        listener(viewOf(state, id), viewOf(previous, id));
      });
    },
  };
}
