// A long table drawn only where it is scrolled to: the hook watches the element that
// scrolls and says which rows to draw and how tall the spacers around them are. Rows
// have one fixed height per layout. A following table stays on its newest rows until
// the user moves up.
import { useLayoutEffect, useRef, useState } from 'preact/hooks';
import { shownRows, type RowWindow, type ScrollView } from './rowWindow';

export interface RowWindowOptions {
  count: number;
  /** The element that scrolls, found from the rows' container. */
  scroller: (rows: HTMLElement) => HTMLElement | null;
  /** Picks out a drawn row (not a spacer), whose height is measured. */
  rowSelector: string;
  /** The height assumed until a row has been measured. */
  rowHeight: number;
  /** The view's height assumed until it has been measured: enough rows for the first paint. */
  initialHeight: number;
  overscan?: number;
  /** Tables shorter than this are drawn whole. */
  windowFrom?: number;
  /** Rows have one height per layout; measured again only when this changes. */
  layout: unknown;
  /** Pinned to the newest rows while on; the user's own move up turns it off through onUserMoveUp. */
  follow?: { on: boolean; onUserMoveUp(): void };
}

export interface RowWindowView extends RowWindow {
  /** The ref for the rows' container (the tbody). */
  rowsRef: (el: HTMLElement | null) => void;
}

const NOT_MEASURED = {};

/**
 * The distance from one drawn row to the next, which is what each undrawn row takes.
 * The table's first row can be a pixel taller (the border it shares with the header), so
 * the span between the first and the last row's bottoms is measured where there are two.
 */
function rowPitch(drawn: NodeListOf<Element>): number {
  if (drawn.length === 0) return 0;
  if (drawn.length === 1) return (drawn[0] as HTMLElement).offsetHeight;
  const first = drawn[0]!.getBoundingClientRect().bottom;
  const last = drawn[drawn.length - 1]!.getBoundingClientRect().bottom;
  return (last - first) / (drawn.length - 1);
}

export function useRowWindow(o: RowWindowOptions): RowWindowView {
  const [rows, setRows] = useState<HTMLElement | null>(null);
  const [view, setView] = useState<ScrollView>({ scrollTop: 0, height: o.initialHeight, bodyTop: 0 });
  const rowHeight = useRef(o.rowHeight);
  const measuredFor = useRef<unknown>(NOT_MEASURED);
  const scroller = useRef<HTMLElement | null>(null);
  const latest = useRef(o);
  latest.current = o;
  const on = o.follow?.on ?? false;
  const following = useRef(on);
  following.current = on;

  const shown = shownRows(view, {
    count: o.count,
    rowHeight: rowHeight.current,
    overscan: o.overscan ?? 10,
    windowFrom: o.windowFrom ?? 0,
    following: on,
  });

  useLayoutEffect(() => {
    const el = rows ? latest.current.scroller(rows) : null;
    scroller.current = el;
    if (!rows || !el) return;
    // While following, the drawn rows come from the end, not the scroll position: a
    // scroll of the page's own making (or a resize) needs no second render.
    const update = () => {
      const bodyTop = rows.getBoundingClientRect().top - el.getBoundingClientRect().top + el.scrollTop;
      setView((v) => {
        const scrollTop = following.current ? v.scrollTop : el.scrollTop;
        return v.scrollTop === scrollTop && v.height === el.clientHeight && v.bodyTop === bodyTop ? v : { scrollTop, height: el.clientHeight, bodyTop };
      });
    };
    // Only the user's own move up stops following the newest rows.
    const stop = () => {
      if (!following.current) return;
      following.current = false;
      latest.current.follow?.onUserMoveUp();
      update();
    };
    const onWheel = (e: WheelEvent) => e.deltaY < 0 && stop();
    const onKey = (e: KeyboardEvent) => ['ArrowUp', 'PageUp', 'Home'].includes(e.key) && stop();
    // A press on the scroll bar lands on the scroller itself, one on a row on its cells.
    const onPress = (e: PointerEvent) => e.target === el && stop();
    const follows = latest.current.follow !== undefined;
    update();
    el.addEventListener('scroll', update, { passive: true });
    if (follows) {
      el.addEventListener('wheel', onWheel, { passive: true });
      el.addEventListener('keydown', onKey);
      el.addEventListener('pointerdown', onPress);
    }
    const resized = new ResizeObserver(update);
    resized.observe(el);
    return () => {
      el.removeEventListener('scroll', update);
      if (follows) {
        el.removeEventListener('wheel', onWheel);
        el.removeEventListener('keydown', onKey);
        el.removeEventListener('pointerdown', onPress);
      }
      resized.disconnect();
    };
  }, [rows]);

  // Let go of the end: the window is drawn from where the table now stands.
  useLayoutEffect(() => {
    const el = scroller.current;
    if (!on && el) setView((v) => (v.scrollTop === el.scrollTop ? v : { ...v, scrollTop: el.scrollTop }));
  }, [on]);

  useLayoutEffect(() => {
    const el = scroller.current;
    if (on && el && el.scrollTop !== shown.scrollTop) el.scrollTop = shown.scrollTop;
    // Measured once per layout: a height read from whichever row comes first could differ
    // by a pixel between rows and move the window back and forth without end.
    const height = rows && measuredFor.current !== o.layout ? rowPitch(rows.querySelectorAll(latest.current.rowSelector)) : 0;
    if (height > 0) {
      measuredFor.current = o.layout;
      if (height !== rowHeight.current) {
        rowHeight.current = height;
        setView((v) => ({ ...v }));
      }
    }
  });

  return { first: shown.first, end: shown.end, topSpace: shown.topSpace, bottomSpace: shown.bottomSpace, rowsRef: setRows };
}
