// Figures the window benchmarks share: percentiles of sorted samples, and the memory of a
// process tree (the window program, its web and network processes, their helpers).
import { commandName, descendants, memoryKiB } from '../../tests/e2e/lib/processes.mjs';

// The p-th percentile of ascending samples; NaN when there are none.
export const percentile = (sorted, p) =>
  sorted.length ? sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))] : NaN;

// RSS and PSS of rootPid and everything below it, in MiB, with each process's share.
// A helper that exits while it is read counts as nothing.
export function treeMemory(rootPid) {
  const parts = [];
  for (const pid of [rootPid, ...descendants(rootPid)]) {
    try {
      parts.push({ name: commandName(pid), ...memoryKiB(pid) });
    } catch {
      // gone meanwhile
    }
  }
  const sum = (k) => parts.reduce((s, p) => s + p[k], 0);
  return { rssMiB: sum('rss') / 1024, pssMiB: sum('pss') / 1024, parts };
}
