import { describe, expect, it } from 'vitest';
import { rowWindow } from './rowWindow';

describe('row window', () => {
  it.each([
    // count, scrollTop, view, bodyTop, rowHeight -> first, end
    ['the top of a long table', 1000, 0, 300, 30, 20, 0, 24],
    ['scrolled into the middle', 1000, 2030, 300, 30, 20, 90, 125],
    ['scrolled to the end', 1000, 19700, 300, 30, 20, 973, 1000],
    ['a table shorter than the view', 5, 0, 300, 30, 20, 0, 5],
    ['a view scrolled past the rows (stale scroll)', 10, 5000, 300, 30, 20, 10, 10],
  ])('%s', (_, count, scrollTop, view, bodyTop, rh, first, end) => {
    const w = rowWindow(count, scrollTop, view, bodyTop, rh);
    expect([w.first, w.end]).toEqual([first, end]);
    // The spacers and the drawn rows always add up to the whole table's height.
    expect(w.topSpace + (w.end - w.first) * rh + w.bottomSpace).toBe(count * rh);
  });
});
