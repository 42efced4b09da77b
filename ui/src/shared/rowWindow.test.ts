import { describe, expect, it } from 'vitest';
import { rowWindow, shownRows } from './rowWindow';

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

describe('shown rows', () => {
  const view = { scrollTop: 600, height: 300, bodyTop: 20 };
  const choice = { count: 1000, rowHeight: 30, overscan: 4, windowFrom: 0, following: false };

  it('draws from the scroll position, or from the end while following, whatever the position says', () => {
    expect(shownRows(view, choice)).toMatchObject({ first: 15, end: 34, scrollTop: 600 });
    // The end: the rows' top plus all rows, less one view.
    const end = shownRows(view, { ...choice, following: true });
    expect(end).toMatchObject({ scrollTop: 20 + 30000 - 300, end: 1000, bottomSpace: 0 });
    expect(end.first).toBe(1000 - 10 - 4);
  });

  it('follows a table shorter than its view from the top', () => {
    expect(shownRows(view, { ...choice, count: 3, following: true })).toMatchObject({ scrollTop: 0, first: 0, end: 3 });
  });

  it('draws a table shorter than the windowing threshold whole, wherever it is scrolled', () => {
    const whole = shownRows(view, { ...choice, count: 149, windowFrom: 150 });
    expect(whole).toMatchObject({ first: 0, end: 149, topSpace: 0, bottomSpace: 0 });
    expect(shownRows(view, { ...choice, count: 150, windowFrom: 150 }).first).toBeGreaterThan(0);
  });
});
