// The log's part of the window state: the communication log and the traffic rows, both
// rings changed in place (views watch their versions), and the slave view's filter.
import { STORED_LOG_LIMIT } from './eventLogCsv';
import type { LogFilter } from './logFilter';
import { LogRing } from './logRing';
import { newTrafficRing, type TrafficRing } from './trafficRows';

export interface LogState {
  /** The communication log's entries, changed in place: views watch logVersion. */
  log: LogRing;
  /** Bumped by every change of the log. */
  logVersion: number;
  /** The traffic monitor's rows, changed in place: views watch trafficVersion. */
  traffic: TrafficRing;
  trafficVersion: number;
  /** The slave view's choice of log lines; the master view shows them all. */
  logFilter: LogFilter;
}

/** Fresh rings for each store: they are changed in place. */
export function initialLogState(): LogState {
  return { log: new LogRing(STORED_LOG_LIMIT), logVersion: 0, traffic: newTrafficRing(), trafficVersion: 0, logFilter: 'all' };
}
