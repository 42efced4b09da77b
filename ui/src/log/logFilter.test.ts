import { describe, expect, it } from 'vitest';
import type { LogDirection, LogKind } from '../shared/records';
import { slaveLogLine } from '../slave/slaveLogLine';
import type { SlaveLogKind } from '../wire';
import { filteredLog, passesFilter, type LogFilter } from './logFilter';
import { LogRing } from './logRing';

const record = (function_code: number, kind: SlaveLogKind, message: string) => ({ timestamp: 1, function_code, address: 0, quantity: 1, message, kind });

// The slave's records as the back end sends them, and the filters each must pass besides "all".
const RECORDS: ReadonlyArray<[ReturnType<typeof record>, LogFilter[]]> = [
  [record(3, 'request', 'Read holding registers 2999..3008'), ['requests']],
  [record(1, 'request', 'Read coils 0..15'), ['requests']],
  [record(5, 'request', 'Write coil 3 = ON'), ['requests']],
  [record(6, 'request', 'Write holding register 5 = 1234'), ['requests']],
  [record(3, 'error', 'Read rejected: holding registers 95..104 past the end (100)'), ['requests', 'errors']],
  [record(15, 'error', 'Write rejected: coils 200..207 past the end (100)'), ['requests', 'errors']],
  [record(6, 'error', 'Write refused (read-only): holding register 5 = 1234'), ['requests', 'errors']],
  [record(0, 'change', 'Simulation tick: 18 registers changed'), ['changes']],
  [record(0, 'error', 'Slave log: 12,345 records dropped, the reader is too slow'), ['errors']],
  [record(0, 'info', 'Server stopped'), []],
  [record(0, 'info', 'Refused master 127.0.0.2: not in the allowed list'), []],
  // Whatever its words: a record is sorted by its kind alone.
  [record(3, 'info', 'Read coils 0..1'), []],
];

// The page's own lines, with the kind it gives them.
const PAGE_LINES: ReadonlyArray<[LogDirection, LogKind, string, LogFilter[]]> = [
  ['rx', 'change', 'Reg 5 changed: 0 -> 1234 (0x04D2)', ['changes']],
  ['tx', 'change', 'Local write reg 1 = 77 (0x004D)', ['changes']],
  ['error', 'other', 'Write reg 3 failed: Slave not running', ['errors']],
  ['error', 'other', 'Slave start failed: Address already in use (os error 98)', ['errors']],
  ['info', 'other', 'Slave TCP server started on port 5020 (100 registers)', []],
  // The master's own traffic lines are not the slave's requests.
  ['tx', 'other', 'Write 1234 (UInt16) to 40006', []],
  ['rx', 'other', 'Read failed: Exception 02 Illegal Data Address: FC3 at 4999, 2 registers, unit 1', []],
];

const FILTERS = ['requests', 'changes', 'errors'] as const;

describe('log filter', () => {
  it('sorts the slave records by their kind into requests, changes and errors', () => {
    for (const [r, filters] of RECORDS) {
      const line = slaveLogLine(r)!;
      expect(line.message).toBe(r.message);
      for (const f of FILTERS) expect(passesFilter(f, 'rx', line.kind), `${f}: ${r.kind} ${r.message}`).toBe(filters.includes(f));
      expect(passesFilter('all', 'rx', line.kind)).toBe(true);
    }
  });

  it('sorts the page lines by their kind and direction', () => {
    for (const [direction, kind, message, filters] of PAGE_LINES) {
      for (const f of FILTERS) expect(passesFilter(f, direction, kind), `${f}: ${direction} ${message}`).toBe(filters.includes(f));
    }
  });

  it('takes a record without text as no line, and one of a kind it does not know as any other line', () => {
    expect(slaveLogLine({ function_code: 3, kind: 'request' })).toBeNull();
    expect(slaveLogLine(null)).toBeNull();
    expect(slaveLogLine({ message: 'Read coils 0..1', function_code: 1 })).toEqual({ message: 'Read coils 0..1', kind: 'other' });
  });

  it('draws the newest passing lines of a wrapped ring and counts the older ones', () => {
    const ring = new LogRing(6);
    for (let i = 0; i < 10; i++) ring.push(i, 'rx', i % 2 ? `Reg ${i} changed: 0 -> 1 (0x0001)` : 'Read coils 0..7', i % 2 ? 'change' : 'request');
    // The ring holds 4..9; of those 5, 7 and 9 are changes.
    expect(filteredLog(ring, 'changes', 2)).toEqual({ hidden: 1, positions: [3, 5] });
    expect(ring.messageAt(5)).toBe('Reg 9 changed: 0 -> 1 (0x0001)');
    expect(ring.kindAt(5)).toBe('change');
    expect(filteredLog(ring, 'all', 10)).toEqual({ hidden: 0, positions: [0, 1, 2, 3, 4, 5] });
    expect(filteredLog(ring, 'errors')).toEqual({ hidden: 0, positions: [] });
    expect(filteredLog(ring, 'requests')).toEqual({ hidden: 0, positions: [0, 2, 4] });
  });
});

describe('each mode its own log', () => {
  it('keeps a slave tick out of the master log, and a master line out of the slave log, whichever mode shows', async () => {
    const { createAppStore } = await import('../shell/appState');
    const { appendLog, appendKindedLogs } = await import('./log');
    const store = createAppStore(null, 1024);
    appendLog(store, 'info', 'Connecting to 127.0.0.1:502…');
    appendLog(store, 'rx', 'Simulation tick: 6 registers changed', 1, 'change'); // the slave's, in master mode
    appendKindedLogs(store, 'rx', [{ message: 'FC03 from 127.0.0.1', kind: 'request' }]);
    store.set({ mode: 'slave' });
    appendLog(store, 'info', 'Slave server started');
    appendLog(store, 'error', 'Connection lost', 2, 'other', 'master'); // a master session's line while the slave shows
    const shown = (side: 'master' | 'slave') => filteredLog(store.get().log, 'all', 100, side).positions.map((i) => store.get().log.messageAt(i));
    expect(shown('master')).toEqual(['Connecting to 127.0.0.1:502…', 'Connection lost']);
    expect(shown('slave')).toEqual(['Simulation tick: 6 registers changed', 'FC03 from 127.0.0.1', 'Slave server started']);
  });
});
