// The traffic monitor's feed: the master's "traffic-log" records, kept in the store's
// ring whether or not the monitor is shown. One version bump per record; the views
// redraw once per batch of events.
import type { AppStore } from '../shell/appState';
import { TRAFFIC_LOG_EVENT, type Listen } from '../wire';
import { trafficRow } from './trafficRows';

export function watchTraffic(store: AppStore, listen: Listen): () => void {
  return listen(TRAFFIC_LOG_EVENT, (payload) => {
    const row = trafficRow(payload);
    if (!row) return;
    store.get().traffic.push(row);
    store.set((s) => ({ trafficVersion: s.trafficVersion + 1 }));
  });
}

export function clearTraffic(store: AppStore): void {
  store.get().traffic.clear();
  store.set((s) => ({ trafficVersion: s.trafficVersion + 1 }));
}
