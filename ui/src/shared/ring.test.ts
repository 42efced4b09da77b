import { describe, expect, it } from 'vitest';
import { appendAllBounded } from './bounded';
import { Ring } from './ring';

describe('the ring', () => {
  it.each([
    ['below the bound', 8, [3, 2]],
    ['exactly at the bound', 5, [5]],
    ['wrapped several times in small batches', 4, [3, 3, 3, 3, 3]],
    ['grown past its first capacity, then wrapped', 700, [200, 300, 400]],
    ['a bound of one', 1, [2, 1]],
    ['a bound of zero', 0, [3]],
  ])('%s holds the newest items in order (bound %i, batches %j)', (_, limit, batches) => {
    const ring = new Ring<number>(limit);
    let model: number[] = [];
    let n = 0;
    for (const size of batches) {
      const batch = Array.from({ length: size }, () => n++);
      for (const x of batch) ring.push(x);
      model = appendAllBounded(model, batch, limit);
    }
    expect(ring.slice()).toEqual(model);
    expect(ring.size).toBe(model.length);
    expect(ring.firstSequence).toBe(n - model.length);
    expect(ring.at(model.length)).toBeUndefined();
    expect(ring.slice(1, 3)).toEqual(model.slice(1, 3));
  });

  it('starts empty after a clear while the sequence numbers go on', () => {
    const ring = new Ring<string>(3);
    for (const x of ['a', 'b', 'c', 'd']) ring.push(x);
    ring.clear();
    ring.push('e');
    expect(ring.slice()).toEqual(['e']);
    expect(ring.firstSequence).toBe(4);
  });
});
