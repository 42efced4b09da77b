import { describe, expect, it } from 'vitest';
import { windowKeyOf } from './windowKeys';

describe('the window keys', () => {
  const none = { ctrlKey: false, metaKey: false, altKey: false, shiftKey: false, inField: false };
  it.each([
    [{ key: 'F5' }, 'connect'],
    [{ key: 'F5', ctrlKey: true }, null],
    [{ key: 'f', ctrlKey: true }, 'find'],
    [{ key: 'F', ctrlKey: true, inField: true }, 'find'],
    [{ key: 'f' }, null],
    [{ key: 'Delete' }, 'remove-block'],
    [{ key: 'Delete', inField: true }, null], // deletes text in a field
    [{ key: 'Delete', shiftKey: true }, null],
  ] as const)('%o is %s', (facts, key) => {
    expect(windowKeyOf({ ...none, ...facts })).toBe(key);
  });
});
