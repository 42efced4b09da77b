import { describe, expect, it } from 'vitest';
import { createAppStore } from './appState';

describe('storage at start', () => {
  it('reads the templates once, an unreadable key as an empty list; profiles come from their files later', () => {
    const data: Record<string, string> = { 'quorvik-conn-profiles': '[{"name":"p"}]', 'quorvik-custom-templates': 'not json' };
    const store = createAppStore({ getItem: (k) => data[k] ?? null, setItem: () => {}, removeItem: () => {} }, 1024);
    expect(store.get().profiles).toEqual([]);
    expect(store.get().customTemplates).toEqual([]);
    expect(createAppStore(null, 767).get().narrow).toBe(true);
    expect(createAppStore(null, 768).get().narrow).toBe(false);
  });
});
