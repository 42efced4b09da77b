// One device's view of the one store: the same state, with that device's own fields in
// place of the selected one's. What a device's session writes goes to its record while
// it is not selected and to the top level while it is, so the master, its health watch
// and its polling run unchanged for every device at once.
import type { AppStore, UiState } from '../shell/appState';
import type { Listener, Update } from '../shared/store';
import { PER_DEVICE_KEYS, type DeviceSlice } from './deviceState';

const OWN = new Set<string>(PER_DEVICE_KEYS);

function viewOf(s: UiState, id: string): UiState {
  if (s.selectedDevice === id) return s;
  const record = s.devices[id];
  return record ? { ...s, ...record.slice } : s;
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
