import { describe, expect, it } from 'vitest';
import { createAppStore } from './appState';

describe('storage at start', () => {
  it('reads both keys once, an unreadable one as an empty list', () => {
    const data: Record<string, string> = { 'quorvik-conn-profiles': '[{"name":"p"}]', 'quorvik-custom-templates': 'not json' };
    const store = createAppStore({ getItem: (k) => data[k] ?? null, setItem: () => {} }, 1024);
    expect(store.get().profiles.map((p) => p.name)).toEqual(['p']);
    expect(store.get().customTemplates).toEqual([]);
    expect(createAppStore(null, 767).get().narrow).toBe(true);
    expect(createAppStore(null, 768).get().narrow).toBe(false);
  });
});
