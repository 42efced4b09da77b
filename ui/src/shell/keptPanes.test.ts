import { describe, expect, it } from 'vitest';
import { createAppStore } from './appState';
import { keepPanes, PANES_KEY, readPanes } from './keptPanes';

function memory(initial: Record<string, string> = {}) {
  const m = new Map(Object.entries(initial));
  return { getItem: (k: string) => m.get(k) ?? null, setItem: (k: string, v: string) => void m.set(k, v), removeItem: (k: string) => void m.delete(k) };
}

describe('the kept panel sizes', () => {
  it('opens with the sizes dragged last time and keeps each new drag', () => {
    const storage = memory();
    const first = createAppStore(null, 1366);
    keepPanes(first, storage);
    first.set({ leftWidth: 300, dataHeight: 420 });
    const next = createAppStore(null, 1366);
    keepPanes(next, storage);
    expect(next.get()).toMatchObject({ leftWidth: 300, rightWidth: 220, dataHeight: 420 });
  });

  it.each([['not json'], ['{"leftWidth": -5, "rightWidth": 200, "dataHeight": 300}'], ['{"leftWidth": 200}'], ['[1,2,3]']])('reads %s as nothing kept', (text) => {
    expect(readPanes(memory({ [PANES_KEY]: text }))).toBeNull();
  });
});
