// Paces a view's redraws while its data keeps changing: a few changes in quick succession
// draw at once, a steady stream draws once per spacing, its changes in between folded
// into that draw (useStoreAtMost in store.ts).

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
