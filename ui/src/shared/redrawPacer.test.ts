import { describe, expect, it } from 'vitest';
import { createRedrawPacer, type PacerClock } from './redrawPacer';

/** A clock that moves only when told, running due timeouts in order. */
function manualClock() {
  let time = 0;
  let next = 1;
  const due = new Map<number, { at: number; fn: () => void }>();
  const clock: PacerClock = {
    now: () => time,
    setTimeout: (fn, ms) => {
      due.set(next, { at: time + ms, fn });
      return next++;
    },
    clearTimeout: (h) => void due.delete(h as number),
  };
  const advance = (ms: number) => {
    const end = time + ms;
    for (;;) {
      const [id, first] = [...due].sort((a, b) => a[1].at - b[1].at)[0] ?? [];
      if (!first || first.at > end) break;
      due.delete(id!);
      time = first.at;
      first.fn();
    }
    time = end;
  };
  return { clock, advance, pending: () => due.size };
}

describe('the redraw pacer', () => {
  const SPACING = 250;
  const BURST = 4;
  function run(steps: [waitMs: number, changes: number][]) {
    const { clock, advance, pending } = manualClock();
    let drawn = 0;
    const pacer = createRedrawPacer(() => drawn++, SPACING, BURST, clock);
    const seen = steps.map(([wait, changes]) => {
      advance(wait);
      for (let i = 0; i < changes; i++) pacer.changed();
      return drawn;
    });
    return { seen, pacer, advance, pending, drawn: () => drawn };
  }

  // Each step: wait this long, then report this many changes; the draws seen after each.
  const cases: { name: string; steps: [number, number][]; draws: number[] }[] = [
    { name: 'a few changes in quick succession draw at once', steps: [[0, 1], [5, 1], [5, 1], [5, 1]], draws: [1, 2, 3, 4] },
    { name: 'past the burst, changes fold into one draw a spacing later', steps: [[0, 4], [0, 3], [SPACING - 1, 0], [1, 0], [1000, 0]], draws: [4, 4, 4, 5, 5] },
    { name: 'after a quiet spell the whole burst is back', steps: [[0, 9], [2000, 4]], draws: [4, 9] },
    { name: 'no change, no draw', steps: [[0, 0], [1000, 0]], draws: [0, 0] },
  ];
  for (const { name, steps, draws } of cases) {
    it(name, () => expect(run(steps).seen).toEqual(draws));
  }

  it('draws a steady stream once per spacing', () => {
    // A batch every 10 ms for 3 s, as a slave under load sends them.
    const { seen } = run(Array.from({ length: 300 }, () => [10, 1]));
    const inLastSecond = seen.at(-1)! - seen[199]!;
    expect(inLastSecond).toBe(1000 / SPACING);
  });

  it('draws nothing after it is disposed, even a draw it had pending', () => {
    const { pacer, advance, pending, drawn } = run([[0, BURST + 1]]);
    expect(pending()).toBe(1);
    pacer.dispose();
    advance(1000);
    expect([drawn(), pending()]).toEqual([BURST, 0]);
  });
});
