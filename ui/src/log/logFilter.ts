// The slave log's filter: which lines are a master's requests, which are changes of the
// tables (a master's, the simulator's tick summaries, the user's own writes) and which
// are errors, and the newest lines that pass. Each line's kind says what it is.
import type { LogDirection, LogKind, LogSide } from '../shared/records';
import type { LogRing } from './logRing';
import { VISIBLE_LOG_LINES } from './eventLogCsv';

export type LogFilter = 'all' | 'requests' | 'changes' | 'errors';

export const LOG_FILTERS: readonly { value: LogFilter; label: string }[] = [
  { value: 'all', label: 'All' },
  { value: 'requests', label: 'Requests' },
  { value: 'changes', label: 'Changes' },
  { value: 'errors', label: 'Errors' },
];

export function passesFilter(filter: LogFilter, direction: LogDirection, kind: LogKind): boolean {
  switch (filter) {
    case 'all':
      return true;
    case 'requests':
      return kind === 'request' || kind === 'turned-away';
    case 'changes':
      return kind === 'change';
    case 'errors':
      return direction === 'error' || kind === 'turned-away' || kind === 'error';
  }
}

export interface FilteredLog {
  /** Older lines that pass the filter but are not drawn. */
  hidden: number;
  /** Positions in the ring (oldest = 0) of the drawn lines, oldest first. */
  positions: readonly number[];
}

/**
 * The newest `limit` lines of the ring that pass the filter, of one mode's side when one
 * is named; the ring is read without copying its entries.
 */
export function filteredLog(
  log: Pick<LogRing, 'size' | 'directionAt' | 'kindAt' | 'sideAt'>,
  filter: LogFilter,
  limit = VISIBLE_LOG_LINES,
  side?: LogSide,
): FilteredLog {
  // Every line passes: the newest are the last positions, with nothing to read.
  if (filter === 'all' && side === undefined) {
    const hidden = Math.max(0, log.size - limit);
    return { hidden, positions: Array.from({ length: log.size - hidden }, (_, i) => hidden + i) };
  }
  const newestFirst: number[] = [];
  let hidden = 0;
  for (let i = log.size - 1; i >= 0; i--) {
    if (side !== undefined && log.sideAt(i) !== side) continue;
    if (!passesFilter(filter, log.directionAt(i)!, log.kindAt(i)!)) continue;
    if (newestFirst.length < limit) newestFirst.push(i);
    else hidden++;
  }
  return { hidden, positions: newestFirst.reverse() };
}
