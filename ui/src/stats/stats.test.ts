import { describe, expect, it } from 'vitest';
import { scriptedBackEnd } from '../shared/testing/scriptedBackEnd';
import { createAppStore } from '../shell/appState';
import { createStats } from './actions';
import { countLines, readStats, timeLines } from './stats';

const times = { min: 410, mean: 870.4, max: 12_345, p50: 800, p95: 1_950, p99: 9_999 };
const reply = (exceptions: unknown) => ({ requests: 1234, responses: 1200, exceptions, timeouts: 20, errors: 2, retries: 7, reconnects: 1, response_us: times });

describe('statistics', () => {
  it.each<[string, unknown, number, [number, number][]]>([
    ['a total', 12, 12, []],
    ['counts by code, in code order whatever the key form', { '0x0B': 2, '02': 7, '3': 1 }, 10, [[2, 7], [3, 1], [11, 2]]],
    ['nothing', undefined, 0, []],
  ])('reads exceptions given as %s', (_, exceptions, total, byCode) => {
    const f = readStats(reply(exceptions))!;
    expect(f.exceptions).toBe(total);
    expect(f.exceptionsByCode.map((e) => [e.code, e.count])).toEqual(byCode);
  });

  it('shows the counts, each exception code with its meaning, and the times in µs or ms', () => {
    const f = readStats(reply({ '2': 7, '11': 3 }))!;
    expect(countLines(f).map((l) => `${l.label.trim()}=${l.value}`)).toEqual([
      'Requests=1,234',
      'Responses=1,200',
      'Exceptions=10',
      '02 Illegal Data Address=7',
      '11=3',
      'Timeouts=20',
      'Errors=2',
      'Retries=7',
      'Reconnects=1',
    ]);
    expect(timeLines(f).map((l) => `${l.label}=${l.value}`)).toEqual(['Min=410 µs', 'Mean=870 µs', 'p50=800 µs', 'p95=1.95 ms', 'p99=10.00 ms', 'Max=12.3 ms']);
    // Nothing answered yet: the zeros the back end sends are no times.
    expect(timeLines(readStats({ requests: 3 })!).every((l) => l.value === '—')).toBe(true);
  });

  it('asks the back end, resets on request, and keeps the last figures beside an error', async () => {
    let fail = false;
    const { invoke, calls } = scriptedBackEnd({
      master_stats: () => {
        if (fail) throw 'Not connected';
        return reply(3);
      },
    });
    const store = createAppStore(null, 1024);
    const stats = createStats(store, invoke);
    await stats.refresh();
    await stats.reset();
    expect(calls).toEqual([
      ['master_stats', { reset: false }],
      ['master_stats', { reset: true }],
    ]);
    fail = true;
    await stats.refresh();
    expect(store.get().stats.figures?.requests).toBe(1234);
    expect(store.get().stats.error).toBe('Not connected');
  });
});
