// The product binary as a user starts it (no options, under Xvfb), beside
// a minimal WebKitGTK window of the same build (bench/window/minimal_page.c), the anchor:
//   - process start to first paint: the product's shell logs the time of the page's
//     'quorvik-first-paint' mark; counted from the process's start time in /proc;
//   - RSS and PSS of the whole process tree 2 s after first paint, and (the product
//     binary under test only) after an idle wait.
// Each program has its own home for the whole run. Its first launch there is the first
// start a user ever makes (a fresh home: no storage, no caches) and is reported on its
// own; the timed launches come after it, as a user starts the program every other day.
// Launches alternate between the programs, so a busy machine slows all of them alike.
// With PRODUCT_BEFORE_BIN set, a second product binary (an earlier build) is measured in
// the same run, for before/after figures.
// Run with bench/window/product.sh BUILD_DIR [IDLE_MINUTES] [BEFORE_BUILD_DIR].
import { spawn } from 'node:child_process';
import { cpus, loadavg } from 'node:os';
import { isolatedEnv, sleep, withTimeout } from '../../tests/e2e/lib/harness.mjs';
import { descendants, eachLine, startTimeMs } from '../../tests/e2e/lib/processes.mjs';
import { record } from '../support/bench_result.mjs';
import { treeMemory } from '../support/window_figures.mjs';

const LAUNCHES = 5;
const SETTLE_MS = 2000;
const IDLE_MS = Number(process.env.PRODUCT_IDLE_MINUTES || 10) * 60_000;
const FIRST_PAINT = /first paint .* at ([0-9.]+) ms since the epoch/;

const programs = [
  { key: 'product', label: 'product binary', argv: [process.env.QUORVIK_BIN] },
  ...(process.env.PRODUCT_BEFORE_BIN ? [{ key: 'before', label: 'product binary before', argv: [process.env.PRODUCT_BEFORE_BIN] }] : []),
  { key: 'minimal', label: 'minimal page', argv: [process.env.MINIMAL_PAGE_BIN] },
  { key: 'minimalNever', label: 'minimal page, acceleration NEVER', argv: [process.env.MINIMAL_PAGE_BIN, '--never'] },
];

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const range = (xs, d = 0) => `median ${median(xs).toFixed(d)} (${Math.min(...xs).toFixed(d)}-${Math.max(...xs).toFixed(d)})`;

function kill(child) {
  for (const pid of descendants(child.pid)) {
    try {
      process.kill(pid, 'SIGKILL');
    } catch {
      // gone already
    }
  }
  child.kill('SIGKILL');
}

// Starts a program; resolves with the child and its start-to-first-paint in ms.
async function launch({ argv, env }) {
  const child = spawn(argv[0], argv.slice(1), { env, stdio: ['ignore', 'pipe', 'pipe'] });
  let errors = '';
  child.stderr.on('data', (d) => (errors += d));
  const painted = new Promise((resolve, reject) => {
    eachLine(child.stdout, (line) => {
      const m = FIRST_PAINT.exec(line);
      if (m) resolve(Number(m[1]));
    });
    child.on('exit', (code, signal) => reject(new Error(`${argv.join(' ')} ended (${code ?? signal}) before its first paint: ${errors.slice(-2000)}`)));
  });
  try {
    const at = await withTimeout(painted, 20000, `first paint of ${argv.join(' ')}`);
    return { child, paintMs: at - startTimeMs(child.pid) };
  } catch (e) {
    kill(child);
    throw e;
  }
}

const results = Object.fromEntries(programs.map((p) => [p.key, { paint: [], rss: [], pss: [] }]));
for (const p of programs) {
  p.env = isolatedEnv().env;
  const { child, paintMs } = await launch(p);
  results[p.key].firstStart = paintMs;
  // Time for what a first start writes (storage, caches) to reach the disk.
  await sleep(SETTLE_MS);
  kill(child);
}
for (let i = 0; i < LAUNCHES; i++) {
  for (const p of programs) {
    const { child, paintMs } = await launch(p);
    try {
      await sleep(SETTLE_MS);
      const m = treeMemory(child.pid);
      Object.assign(results[p.key], { parts: m.parts });
      results[p.key].paint.push(paintMs);
      results[p.key].rss.push(m.rssMiB);
      results[p.key].pss.push(m.pssMiB);
    } finally {
      kill(child);
    }
  }
}

// Idle: the product binary under test alone (another window open meanwhile would share
// the engine's pages and lower its PSS), left alone, then measured.
const idle = await launch(programs[0]);
try {
  await sleep(IDLE_MS);
  results.product.idle = treeMemory(idle.child.pid);
} finally {
  kill(idle.child);
}

const idleLabel = `after ${(IDLE_MS / 60_000).toFixed(0)} min idle`;
console.log(`machine: ${cpus().length} cores, load average at the end ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
for (const p of programs) {
  const r = results[p.key];
  console.log(`${p.label} (${p.argv.join(' ')}), ${LAUNCHES} launches:`);
  console.log(`  process start to first paint (ms): ${range(r.paint)}; first start in a fresh home: ${r.firstStart.toFixed(0)}`);
  console.log(`  tree RSS / PSS after load (MiB): ${range(r.rss)} / ${range(r.pss)}`);
  if (r.idle) console.log(`  tree RSS / PSS ${idleLabel} (MiB): ${r.idle.rssMiB.toFixed(0)} / ${r.idle.pssMiB.toFixed(0)}`);
  for (const part of r.parts)
    console.log(`    ${part.name.padEnd(22)} RSS ${(part.rss / 1024).toFixed(1).padStart(6)}  PSS ${(part.pss / 1024).toFixed(1).padStart(6)}`);
}

const bench = 'product';
const anchor = results.minimal;
const targets = { paint: '< 700 ms', pss: '< 250 MiB' };
for (const p of programs.filter((q) => !q.key.startsWith('minimal'))) {
  const r = results[p.key];
  const of = (what) => `${what}, ${p.label}`;
  record({ bench, figure: of('process start to first paint: median'), value: median(r.paint), unit: 'ms', anchor: 'minimal page', anchorValue: median(anchor.paint), target: targets.paint });
  record({ bench, figure: of('first start in a fresh home to first paint'), value: r.firstStart, unit: 'ms', anchor: 'minimal page', anchorValue: anchor.firstStart });
  record({ bench, figure: of('process tree PSS after load: median'), value: median(r.pss), unit: 'MiB', anchor: 'minimal page', anchorValue: median(anchor.pss), target: targets.pss });
  record({ bench, figure: of('process tree RSS after load: median'), value: median(r.rss), unit: 'MiB', anchor: 'minimal page', anchorValue: median(anchor.rss) });
}
const idleOf = (k) => `process tree ${k} ${idleLabel}, product binary`;
const loaded = results.product;
record({ bench, figure: idleOf('PSS'), value: loaded.idle.pssMiB, unit: 'MiB', anchor: 'the same after load', anchorValue: median(loaded.pss), target: targets.pss });
record({ bench, figure: idleOf('RSS'), value: loaded.idle.rssMiB, unit: 'MiB', anchor: 'the same after load', anchorValue: median(loaded.rss) });
const never = results.minimalNever;
record({ bench, figure: 'minimal page, acceleration NEVER: start to first paint: median', value: median(never.paint), unit: 'ms', anchor: 'minimal page', anchorValue: median(anchor.paint) });
record({ bench, figure: 'minimal page, acceleration NEVER: tree PSS after load: median', value: median(never.pss), unit: 'MiB', anchor: 'minimal page', anchorValue: median(anchor.pss) });
