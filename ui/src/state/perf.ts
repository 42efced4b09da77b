// User-timing marks around applying one poll result: from the result's arrival to the
// table's committed re-render. The window benchmark reads the measures; they are
// cleared in bulk now and then so that a long session does not collect them forever.
export const APPLY_MEASURE = 'quorvik-apply';
const START = 'quorvik-apply-start';
const KEEP = 1000;

let pending = false;
let kept = 0;

export function markApplyStart(): void {
  performance.clearMarks(START);
  performance.mark(START);
  pending = true;
}

/** Called once the table has committed; a no-op when no result is waiting for it. */
export function measureApplied(): void {
  if (!pending) return;
  pending = false;
  performance.measure(APPLY_MEASURE, START);
  if (++kept >= KEEP) {
    performance.clearMeasures(APPLY_MEASURE);
    kept = 0;
  }
}
