// Which rows of a long table to draw: those in the scrolled view plus a margin. Rows
// have one fixed height, so the rest is two spacers of known size.

export interface RowWindow {
  first: number;
  /** One past the last drawn row. */
  end: number;
  topSpace: number;
  bottomSpace: number;
}

export function rowWindow(
  count: number,
  scrollTop: number,
  viewHeight: number,
  bodyTop: number,
  rowHeight: number,
  overscan = 10,
): RowWindow {
  const h = Math.max(1, rowHeight);
  const from = scrollTop - bodyTop;
  const first = Math.min(count, Math.max(0, Math.floor(from / h) - overscan));
  const end = Math.min(count, Math.max(first, Math.ceil((from + viewHeight) / h) + overscan));
  return { first, end, topSpace: first * h, bottomSpace: (count - end) * h };
}
