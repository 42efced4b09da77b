// The traffic monitor's feed: the master's "traffic-log" records as they arrive.
import { TRAFFIC_LOG_EVENT, type Listen, type TrafficLogEntry } from '../wire';

/** Calls onRecord with each record; returns the unsubscribe. */
export function watchTraffic(listen: Listen, onRecord: (record: TrafficLogEntry) => void): () => void {
  return listen(TRAFFIC_LOG_EVENT, (payload) => {
    if (payload && typeof payload === 'object') onRecord(payload as TrafficLogEntry);
  });
}
