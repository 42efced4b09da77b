import { describe, expect, it } from 'vitest';
import { loadList, saveList, type TextStore } from './storage';

function memoryStore(initial: Record<string, string> = {}): TextStore & { data: Record<string, string> } {
  const data = { ...initial };
  return {
    data,
    getItem: (k) => (k in data ? data[k]! : null),
    setItem: (k, v) => {
      data[k] = v;
    },
    removeItem: (k) => void delete data[k],
  };
}

describe('persistent lists', () => {
  it.each([
    ['missing key', undefined, []],
    ['text that is not JSON', '[{"name":', []],
    ['JSON that is not a list', '{"name":"a"}', []],
    ['a list', '[{"name":"a"},2]', [{ name: 'a' }, 2]],
  ])('reads %s', (_, stored, expected) => {
    const store = memoryStore(stored === undefined ? {} : { k: stored });
    expect(loadList(store, 'k')).toEqual(expected);
  });

  it('reads an empty list when the store itself fails', () => {
    const store: TextStore = {
      getItem: () => {
        throw new Error('SecurityError');
      },
      setItem: () => {},
      removeItem: () => {},
    };
    expect(loadList(store, 'k')).toEqual([]);
  });

  it('replaces a damaged entry with the whole list on save', () => {
    const store = memoryStore({ k: 'garbage' });
    saveList(store, 'k', [{ name: 'x' }]);
    expect(loadList(store, 'k')).toEqual([{ name: 'x' }]);
    expect(store.data.k).toBe('[{"name":"x"}]');
  });
});
