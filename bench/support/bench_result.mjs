// Machine-readable figures of a benchmark, beside what it prints: with QUORVIK_BENCH_OUT
// naming a file, each figure is appended to it as one JSON line (the same form as
// bench/support/bench_result.hpp writes). Without the variable nothing is written.
import { appendFileSync } from 'node:fs';
import { loadavg } from 'node:os';

// { bench, figure, value, unit, anchor?, anchorValue?, target? }; the machine's 1-minute
// load average at the time joins each line (the machine is shared).
export function record({ bench, figure, value, unit, anchor, anchorValue, target }) {
  const path = process.env.QUORVIK_BENCH_OUT;
  if (!path) return;
  const line = { bench, figure, value: Number.isFinite(value) ? value : null, unit };
  if (anchor) Object.assign(line, { anchor, anchor_value: Number.isFinite(anchorValue) ? anchorValue : null });
  if (target) line.target = target;
  line.load = Number(loadavg()[0].toFixed(2));
  appendFileSync(path, `${JSON.stringify(line)}\n`);
}
