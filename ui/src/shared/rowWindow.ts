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

/** Where a scrolled table is: its scroll position, the view's height, and where its rows begin. */
export interface ScrollView {
  scrollTop: number;
  height: number;
  /** Offset of the first row below the top of what scrolls (headers, tabs above it). */
  bodyTop: number;
}

export interface WindowChoice {
  count: number;
  rowHeight: number;
  overscan: number;
  /** Tables shorter than this are drawn whole. */
  windowFrom: number;
  /** Pinned to the last rows, whatever the scroll position says. */
  following: boolean;
}

/** The rows to draw, and the scroll position they are drawn for (the end of the table while following). */
export function shownRows(view: ScrollView, c: WindowChoice): RowWindow & { scrollTop: number } {
  const end = Math.max(0, view.bodyTop + c.count * c.rowHeight - view.height);
  const scrollTop = c.following ? end : view.scrollTop;
  if (c.count < c.windowFrom) return { first: 0, end: c.count, topSpace: 0, bottomSpace: 0, scrollTop };
  return { ...rowWindow(c.count, scrollTop, view.height, view.bodyTop, c.rowHeight, c.overscan), scrollTop };
}
