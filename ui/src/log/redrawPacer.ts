// Paces a view's redraws while its data keeps changing: a few changes in quick succession
// draw at once (a connect's three lines), a steady stream draws once per spacing, its
// changes in between folded into that draw. The communication log under a slave's load
// gets a batch of lines every frame or two, and redrawing its 500 lines for each batch
// kept the web process building and dropping layout (150-250 MiB more PSS at 2,000
// lines a second) for lines that scroll past faster than anyone reads them.
import { useLayoutEffect, useReducer } from 'preact/hooks';
import type { Store } from '../shared/store';

/** The communication log draws about this often while lines keep arriving. */
export const LOG_REDRAW_SPACING_MS = 250;
/** Draws a quiet log makes at once before the spacing applies. */
export const LOG_REDRAW_BURST = 4;

export interface PacerClock {
  now(): number;
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const browserClock: PacerClock = {
  now: () => performance.now(),
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

export interface RedrawPacer {
  changed(): void;
  dispose(): void;
}

/** Draws come from a bucket of `burst` that refills by one each `spacingMs`. */
export function createRedrawPacer(draw: () => void, spacingMs: number, burst: number, clock: PacerClock = browserClock): RedrawPacer {
  let tokens = burst;
  let filledAt = clock.now();
  let pending: unknown = null;
  const refill = () => {
    const now = clock.now();
    tokens = Math.min(burst, tokens + (now - filledAt) / spacingMs);
    filledAt = now;
  };
  const drawNow = () => {
    pending = null;
    refill();
    tokens = Math.max(0, tokens - 1);
    draw();
  };
  return {
    changed() {
      if (pending !== null) return;
      refill();
      if (tokens >= 1) drawNow();
      else pending = clock.setTimeout(drawNow, (1 - tokens) * spacingMs);
    },
    dispose() {
      if (pending !== null) clock.clearTimeout(pending);
      pending = null;
    },
  };
}

/** Like useStore, but the view redraws for a change of the selected part at the pacer's rate. */
export function usePacedStore<S extends object, T>(store: Store<S>, select: (state: S) => T, spacingMs: number, burst: number): T {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  useLayoutEffect(() => {
    let last = select(store.get());
    const pacer = createRedrawPacer(() => redraw(0), spacingMs, burst);
    const stop = store.subscribe((state) => {
      const now = select(state);
      if (Object.is(now, last)) return;
      last = now;
      pacer.changed();
    });
    return () => {
      stop();
      pacer.dispose();
    };
    // The selector is taken once per subscription: callers pass a fixed one.
  }, [store, spacingMs, burst]);
  return select(store.get());
}
