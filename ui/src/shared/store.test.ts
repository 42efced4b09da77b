import { describe, expect, it } from 'vitest';
import { createStore, memoSelector } from './store';

describe('a memoised selector', () => {
  it('computes again only when a part it reads was replaced', () => {
    const store = createStore({ a: [1], b: 'x', other: 0 });
    let runs = 0;
    const select = memoSelector(
      (s: { a: number[]; b: string }) => [s.a, s.b],
      (s) => (runs++, `${s.a.length}${s.b}`),
    );
    const steps: [string, () => void, string, number][] = [
      ['first read', () => {}, '1x', 1],
      ['another part', () => store.set({ other: 1 }), '1x', 1],
      ['an equal value in a part', () => store.set({ b: 'x' }), '1x', 1],
      ['a part replaced by an equal copy', () => store.set((s) => ({ a: [...s.a] })), '1x', 2],
      ['a part changed', () => store.set({ b: 'y' }), '1y', 3],
      ['the whole state copied', () => store.set({}), '1y', 3],
    ];
    for (const [step, update, value, count] of steps) {
      update();
      expect([step, select(store.get()), runs]).toEqual([step, value, count]);
    }
  });
});
