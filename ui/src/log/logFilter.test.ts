import { describe, expect, it } from 'vitest';
import type { LogDirection } from '../shared/records';
import { filteredLog, passesFilter, type LogFilter } from './logFilter';
import { LogRing } from './logRing';

// Lines as the slave view writes them, and the filters each must pass besides "all".
const LINES: ReadonlyArray<[LogDirection, string, LogFilter[]]> = [
  ['rx', 'Read holding registers 2999..3008', ['requests']],
  ['rx', 'Read coils 0..15', ['requests']],
  ['rx', 'Write coil 3 = ON', ['requests']],
  ['rx', 'Write holding register 5 = 1234', ['requests']],
  ['rx', 'Read rejected: holding registers 95..104 past the end (100)', ['requests', 'errors']],
  ['rx', 'Write rejected: coil 200 past the end (100)', ['requests', 'errors']],
  ['rx', 'Reg 5 changed: 0 -> 1234 (0x04D2)', ['changes']],
  ['rx', 'Simulation tick: 18 registers changed', ['changes']],
  ['tx', 'Local write reg 1 = 77 (0x004D)', ['changes']],
  ['tx', 'Local write coil 3 = ON', ['changes']],
  ['rx', 'Slave log: 12,345 records dropped, the reader is too slow', ['errors']],
  ['error', 'Write reg 3 failed: Slave not running', ['errors']],
  ['error', 'Slave start failed: Address already in use (os error 98)', ['errors']],
  ['info', 'Slave TCP server started on port 5020 (100 registers)', []],
  ['rx', 'Server stopped', []],
  // The master's own traffic lines are not the slave's requests.
  ['tx', 'Write 1234 (UInt16) to 40006', []],
  ['info', 'Simulation started (1000ms tick)', []],
];

describe('log filter', () => {
  it('sorts the slave view lines into requests, changes and errors', () => {
    for (const [direction, message, filters] of LINES) {
      for (const f of ['requests', 'changes', 'errors'] as const) {
        expect(passesFilter(f, direction, message), `${f}: ${direction} ${message}`).toBe(filters.includes(f));
      }
      expect(passesFilter('all', direction, message)).toBe(true);
    }
  });

  it('draws the newest passing lines of a wrapped ring and counts the older ones', () => {
    const ring = new LogRing(6);
    for (let i = 0; i < 10; i++) ring.push(i, 'rx', i % 2 ? `Reg ${i} changed: 0 -> 1 (0x0001)` : 'Read coils 0..7');
    // The ring holds 4..9; of those 5, 7 and 9 are changes.
    expect(filteredLog(ring, 'changes', 2)).toEqual({ hidden: 1, positions: [3, 5] });
    expect(ring.messageAt(5)).toBe('Reg 9 changed: 0 -> 1 (0x0001)');
    expect(filteredLog(ring, 'all', 10)).toEqual({ hidden: 0, positions: [0, 1, 2, 3, 4, 5] });
    expect(filteredLog(ring, 'errors')).toEqual({ hidden: 0, positions: [] });
  });
});
