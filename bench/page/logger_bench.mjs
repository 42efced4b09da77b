// The data logger under the page's fast poll, in the real window (the test build under
// Xvfb, driven by WebKitWebDriver): one block of 1,000 float32 tags read every 100 ms
// from a local pymodbus slave whose values all change between polls. First 60 s (or
// the run's length, if shorter) without the logger, the anchor; then the logger writes
// every poll for BENCH_SECONDS (default 600). Prints
//   - rows in the file against the polls done while it ran (target: equal);
//   - the page's frame time p50/p99 (intervals between animation frames) with the
//     logger against the same window without it (target: p99 unchanged);
//   - memory of the page's web process 10 s into the logger's run and at its end
//     (target: flat), and every 60 s between.
// Run with bench/page/logger.sh BUILD_DIR [SECONDS].
import { readFileSync } from 'node:fs';
import { cpus, loadavg } from 'node:os';
import { join } from 'node:path';
import { answerChooser, sleep } from '../../tests/e2e/lib/harness.mjs';
import { click } from '../../tests/e2e/lib/page.mjs';
import { commandName, descendants } from '../../tests/e2e/lib/processes.mjs';
import { record } from '../support/bench_result.mjs';
import { percentile as pct } from '../support/window_figures.mjs';
import { POLL_MS, startSlave, TAGS, withPollingWindow } from './page_setup.mjs';

const RUN_S = Number(process.env.BENCH_SECONDS || 600);
const BASE_S = Math.min(60, RUN_S);

const webPrivateMiB = (driver) =>
  descendants(driver.child.pid)
    .filter((p) => commandName(p) === 'WebKitWebProces')
    .reduce((sum, pid) => {
      const t = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      return sum + Number(/^Private_Dirty:\s+(\d+) kB/m.exec(t)?.[1] ?? 0) / 1024;
    }, 0);

// Frame intervals are kept in the page only between two takes, so the recording does
// not grow the memory it is measuring.
const startFrames = (browser) =>
  browser.execute(() => {
    const rec = (window.__frames = { intervals: [], last: undefined });
    const frame = (t) => {
      if (rec.last !== undefined) rec.intervals.push(t - rec.last);
      rec.last = t;
      requestAnimationFrame(frame);
    };
    requestAnimationFrame(frame);
  });
const takeFrames = (browser) => browser.execute(() => window.__frames.intervals.splice(0));
const pollCount = (browser) => browser.execute(() => window.__quorvikAutomation.store.get().session.pollCount);

async function framesFor(browser, seconds, each) {
  const out = [];
  const t0 = Date.now();
  while (Date.now() - t0 < seconds * 1000) {
    await sleep(2000);
    out.push(...(await takeFrames(browser)));
    await each?.(Math.round((Date.now() - t0) / 1000));
  }
  return out.sort((a, b) => a - b);
}

const slave = await startSlave(BASE_S + RUN_S + 120);
await withPollingWindow(slave, async ({ browser, driver, home }) => {
  await browser.waitUntil(async () => (await pollCount(browser)) > 0, { timeout: 15000, interval: 50 });
  await startFrames(browser);
  await sleep(2000);
  await takeFrames(browser);

  const without = await framesFor(browser, BASE_S);

  const file = join(home, 'values.csv');
  await answerChooser(browser, file);
  const polls0 = await pollCount(browser);
  await click(browser, 'logger-start');
  let at10 = NaN;
  const memory = [];
  const withLogger = await framesFor(browser, RUN_S, async (s) => {
    if (Number.isNaN(at10) && s >= 10) at10 = webPrivateMiB(driver);
    if (s % 60 < 2) memory.push(`${s}s ${webPrivateMiB(driver).toFixed(0)}`);
  });
  const atEnd = webPrivateMiB(driver);
  await click(browser, 'logger-stop');
  const polls1 = await pollCount(browser);
  const stopped = await browser.waitUntil(
    () =>
      browser.execute(() => {
        // The log is a ring of entries (a plain list in builds from before it).
        const log = window.__quorvikAutomation.store.get().log;
        const entries = typeof log.entries === 'function' ? log.entries() : log;
        return entries.map((e) => e.message).find((m) => m.startsWith('Stopped logging: '));
      }),
    { timeout: 10000, interval: 50 },
  );
  const fileRows = readFileSync(file, 'utf8').split('\n').filter((l) => l !== '').length - 1;
  const polls = polls1 - polls0;

  console.log(`machine: ${cpus().length} cores, load average ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
  console.log(`${TAGS} float32 tags every ${POLL_MS} ms; ${BASE_S} s without the logger, then ${RUN_S} s with it`);
  console.log(`file rows ${fileRows}, polls while logging ${polls} (${stopped})`);
  const f = (s) => `p50 ${pct(s, 50).toFixed(1)} ms, p99 ${pct(s, 99).toFixed(1)} ms over ${s.length} frames`;
  console.log(`frame time without the logger: ${f(without)}`);
  console.log(`frame time with the logger:    ${f(withLogger)}`);
  console.log(`web process private memory: ${at10.toFixed(1)} MiB after 10 s, ${atEnd.toFixed(1)} MiB after ${RUN_S} s (${memory.join(', ')})`);

  const bench = 'page_logger';
  record({ bench, figure: 'data logger: file rows', value: fileRows, unit: 'rows', anchor: 'polls while logging', anchorValue: polls, target: '= polls' });
  record({ bench, figure: 'frame time p99 with the logger', value: pct(withLogger, 99), unit: 'ms', anchor: 'without it', anchorValue: pct(without, 99), target: 'unchanged' });
  record({ bench, figure: `web process private memory after ${RUN_S} s of logging`, value: atEnd, unit: 'MiB', anchor: 'after 10 s', anchorValue: at10, target: 'flat' });
  await click(browser, 'disconnect');
  await sleep(500);
});
