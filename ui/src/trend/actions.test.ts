import { describe, expect, it } from 'vitest';
import { buildTags } from '../blocks/blocks';
import { NO_READINGS, readingsOf } from '../shared/readings';
import { createAppStore } from '../shell/appState';
import { buildRows } from '../tags/rows';
import { removeTrend, setTrendWindow, toggleTrend, watchTrendSampling } from './actions';

describe('trend store wiring', () => {
  // The first default block's first row; its name is what the table shows.
  const setup = () => {
    const store = createAppStore(null, 1024);
    let now = 1_000_000;
    const stop = watchTrendSampling(store, () => now);
    const poll = (values: unknown[]) =>
      store.set((s) => ({ session: { ...s.session, readings: readingsOf(buildTags(s.blocks, s.wordOrder), values), pollCount: s.session.pollCount + 1 } }));
    return { store, poll, stop, tick: (ms: number) => (now += ms), now: () => now };
  };

  it('takes one point per poll-count change from the row the series follows', () => {
    const { store, poll, tick, now } = setup();
    const name = firstRowName(store);
    toggleTrend(store, name, now());
    tick(1000);
    poll([42]);
    tick(1000);
    poll([43]);
    expect(store.get().trends[0]!.points.map((p) => p.v)).toEqual([0, 42, 43]);
    // A change elsewhere in the state is no poll.
    store.set({ leftWidth: 300 });
    expect(store.get().trends[0]!.points).toHaveLength(3);
  });

  it('prunes by the window at the next sample, and a wider window brings nothing back', () => {
    const { store, poll, tick, now } = setup();
    toggleTrend(store, firstRowName(store), now());
    setTrendWindow(store, 30);
    tick(36_000);
    poll([1]);
    expect(store.get().trends[0]!.points.map((p) => p.v)).toEqual([1]);
    setTrendWindow(store, 300);
    tick(1000);
    poll([2]);
    expect(store.get().trends[0]!.points.map((p) => p.v)).toEqual([1, 2]);
  });

  it('samples the number itself in hex, and stops after unsubscribing', () => {
    const { store, poll, stop, now } = setup();
    store.set({ format: 'hex' });
    toggleTrend(store, firstRowName(store), now());
    poll([230]);
    expect(store.get().trends[0]!.points.at(-1)!.v).toBe(230);
    stop();
    poll([231]);
    expect(store.get().trends[0]!.points).toHaveLength(2);
    removeTrend(store, firstRowName(store));
    expect(store.get().trends).toEqual([]);
  });
});

function firstRowName(store: ReturnType<typeof createAppStore>): string {
  const s = store.get();
  return buildRows(s.blocks, NO_READINGS, { format: s.format, addressing: s.addressing })[0]!.name;
}
