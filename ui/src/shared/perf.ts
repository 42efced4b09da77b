// User-timing marks around applying one result: from its arrival to the table's
// committed re-render. The window benchmarks read the measures; they are cleared in
// bulk now and then so that a long session does not collect them forever.
//   'quorvik-apply'        a poll result of the master session, to the tag table;
//   'quorvik-slave-apply'  a read of the slave's registers, to the register table.
export const APPLY_MEASURE = 'quorvik-apply';
export const SLAVE_APPLY_MEASURE = 'quorvik-slave-apply';
const KEEP = 1000;

function applyTimer(measure: string) {
  const start = `${measure}-start`;
  let pending = false;
  let kept = 0;
  return {
    mark(): void {
      performance.clearMarks(start);
      performance.mark(start);
      pending = true;
    },
    /** Called once the table has committed; a no-op when no result is waiting for it. */
    measure(): void {
      if (!pending) return;
      pending = false;
      performance.measure(measure, start);
      if (++kept >= KEEP) {
        performance.clearMeasures(measure);
        kept = 0;
      }
    },
  };
}

const master = applyTimer(APPLY_MEASURE);
const slave = applyTimer(SLAVE_APPLY_MEASURE);

export const markApplyStart = master.mark;
export const measureApplied = master.measure;
export const markSlaveApplyStart = slave.mark;
export const measureSlaveApplied = slave.measure;
