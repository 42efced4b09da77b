import { describe, expect, it } from 'vitest';
import { appendAllBounded } from '../shared/bounded';
import type { EventLogEntry, LogDirection } from '../shared/records';
import { copyAllText, logCsvText, STORED_LOG_LIMIT } from './eventLogCsv';
import { LogRing } from './logRing';

const DIRS: readonly LogDirection[] = ['tx', 'rx', 'info', 'error'];
// Repeated texts (as a slave under load logs them), one with a quote and a comma for the CSV.
const MESSAGES = ['Read 10 holding registers at 0', 'Write register 5 = 1234', 'say "hi", then go', 'Reg 0 changed: 0 -> 1 (0x0001)'];

/** Entry n of a run: times, directions and texts vary so a mixed-up column shows. */
const nth = (n: number): EventLogEntry => ({
  timestamp: 1_714_572_309_000 + n * 7,
  direction: DIRS[n % DIRS.length]!,
  message: n % 5 === 0 ? `unique line ${n}` : MESSAGES[n % MESSAGES.length]!,
});

function fill(ring: LogRing, batches: readonly number[]): EventLogEntry[] {
  // The plain list the ring replaces, as the model of what it must hold.
  let model: EventLogEntry[] = [];
  let n = 0;
  for (const size of batches) {
    const batch = Array.from({ length: size }, () => nth(n++));
    for (const e of batch) ring.push(e.timestamp, e.direction, e.message);
    model = appendAllBounded(model, batch, ring.limit);
  }
  return model;
}

describe('the log ring', () => {
  it.each([
    ['below the bound', 8, [3, 2]],
    ['exactly at the bound', 5, [5]],
    ['one past the bound', 5, [6]],
    ['wrapped several times in small batches', 4, [3, 3, 3, 3, 3]],
    ['a batch larger than the bound', 4, [2, 11, 1]],
    ['grown past its first capacity, then wrapped', 3000, [1000, 1500, 1200]],
    ['a bound of one', 1, [2, 1]],
    ['a bound of zero', 0, [3]],
  ])('%s holds the newest entries in order (bound %i, batches %j)', (_, limit, batches) => {
    const ring = new LogRing(limit);
    const model = fill(ring, batches);
    expect(ring.size).toBe(model.length);
    expect(ring.entries()).toEqual(model);
    expect(ring.firstSequence).toBe(batches.reduce((a, b) => a + b, 0) - model.length);
    // The exports read the same text as from the plain list.
    expect(logCsvText(ring.entries())).toBe(logCsvText(model));
    expect(copyAllText(ring.entries())).toBe(copyAllText(model));
    expect(ring.slice(1, 3)).toEqual(model.slice(1, 3));
    expect(ring.at(model.length)).toBeUndefined();
  });

  it('drops the oldest entry once the stored bound is reached', () => {
    const ring = new LogRing(STORED_LOG_LIMIT);
    const model = fill(ring, [STORED_LOG_LIMIT, 1]);
    expect(ring.size).toBe(100_000);
    expect(ring.at(0)).toEqual(nth(1));
    expect(ring.at(99_999)).toEqual(nth(100_000));
    expect(ring.at(50_000)).toEqual(model[50_000]);
  });

  it('keeps one copy of a repeated text and lets go of texts no entry holds', () => {
    const ring = new LogRing(10);
    for (let i = 0; i < 100; i++) ring.push(i, 'rx', 'Read 10 holding registers at 0');
    expect(ring.distinctMessages).toBe(1);
    for (let i = 0; i < 100; i++) ring.push(i, 'rx', `change ${i}`);
    // Only the ten held changes remain; the old repeated text went with its last entry.
    expect(ring.distinctMessages).toBe(10);
    expect(ring.entries().map((e) => e.message)).toEqual(Array.from({ length: 10 }, (_, i) => `change ${90 + i}`));
  });

  it('starts empty after a clear while the sequence numbers go on', () => {
    const ring = new LogRing(4);
    fill(ring, [6]);
    ring.clear();
    expect(ring.size).toBe(0);
    expect(ring.entries()).toEqual([]);
    expect(ring.distinctMessages).toBe(0);
    ring.push(1, 'info', 'after');
    expect(ring.entries()).toEqual([{ timestamp: 1, direction: 'info', message: 'after' }]);
    expect(ring.firstSequence).toBe(6);
  });
});
