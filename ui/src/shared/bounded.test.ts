import { describe, expect, it } from 'vitest';
import { appendAllBounded, appendBounded } from './bounded';

describe('bounded append', () => {
  it.each([
    [[], 9, 3, [9]],
    [[1, 2], 9, 3, [1, 2, 9]],
    [[1, 2, 3], 9, 3, [2, 3, 9]],
    [[1, 2, 3, 4, 5], 9, 3, [4, 5, 9]],
    [[1, 2], 9, 1, [9]],
    [[1, 2], 9, 0, []],
  ])('%j + %i with limit %i gives %j', (list, item, limit, expected) => {
    const before = [...list];
    expect(appendBounded(list, item, limit)).toEqual(expected);
    expect(list).toEqual(before);
  });

  it.each([
    [[1, 2, 3], [4, 5], 4, [2, 3, 4, 5]],
    [[1, 2], [3, 4, 5, 6], 3, [4, 5, 6]],
    [[1, 2], [], 3, [1, 2]],
  ])('a batch %j + %j with limit %i gives %j', (list, batch, limit, expected) => {
    expect(appendAllBounded(list, batch, limit)).toEqual(expected);
  });
});
