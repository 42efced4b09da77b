// The page under a fast poll, in the real window (the test build under Xvfb, driven by
// WebKitWebDriver): one block of 1,000 float32 tags read every 100 ms for one minute
// from a local pymodbus slave whose values all change between polls. Prints
//   - the time to apply one poll result and re-render the table: the page's own
//     'quorvik-apply' measures, from the result's arrival to the table's committed
//     render (median, p99, max over every poll of the minute);
//   - polls done and the page's last latency;
//   - memory of the page's web process (private dirty, RSS) after 10 s and after 60 s,
//     with the number of DOM nodes and log entries at both times.
// Run with bench/page/run.sh BUILD_DIR.
import { cpus, loadavg } from 'node:os';
import { readFileSync } from 'node:fs';
import { sleep } from '../../tests/e2e/lib/harness.mjs';
import { byTestId, click, text } from '../../tests/e2e/lib/page.mjs';
import { commandName, descendants } from '../../tests/e2e/lib/processes.mjs';
import { record } from '../support/bench_result.mjs';
import { percentile as pct } from '../support/window_figures.mjs';
import { POLL_MS, startSlave, TAGS, withPollingWindow } from './page_setup.mjs';

const RUN_S = Number(process.env.BENCH_SECONDS || 60);

function webProcessMemory(driver) {
  const pids = descendants(driver.child.pid).filter((p) => commandName(p) === 'WebKitWebProces');
  return pids.map((pid) => {
    const t = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
    const f = (n) => Number(new RegExp(`^${n}:\\s+(\\d+) kB`, 'm').exec(t)?.[1] ?? 0) / 1024;
    return { pid, privateMiB: f('Private_Dirty'), rssMiB: f('Rss') };
  });
}

const pageCounts = (browser) =>
  browser.execute(() => ({ domNodes: document.getElementsByTagName('*').length, rows: document.querySelectorAll('[data-testid=tag-row]').length }));

async function collect(browser, seen) {
  const entries = await browser.execute(() =>
    performance.getEntriesByName('quorvik-apply').map((e) => [e.startTime, e.duration]),
  );
  for (const [t, d] of entries) seen.set(t, d);
}


const slave = await startSlave(RUN_S + 60);
await withPollingWindow(slave, async ({ browser, driver }) => {
  const t0 = Date.now();
  const seen = new Map();
  let at10 = null;
  const series = [];
  while (Date.now() - t0 < RUN_S * 1000) {
    await sleep(2000);
    await collect(browser, seen);
    const s = Math.round((Date.now() - t0) / 1000);
    if (s % 10 < 2) series.push(`${s}s ${webProcessMemory(driver).map((m) => m.privateMiB.toFixed(0)).join('/')}`);
    if (!at10 && Date.now() - t0 >= 10000) at10 = { memory: webProcessMemory(driver), ...(await pageCounts(browser)) };
  }
  await collect(browser, seen);
  const at60 = { memory: webProcessMemory(driver), ...(await pageCounts(browser)) };
  const polls = await text(browser, byTestId('status-polls'));
  const latency = await text(browser, byTestId('status-latency'));
  const log = await browser.execute(() => document.querySelectorAll('[data-testid=log-line]').length);
  const durations = [...seen.values()].sort((a, b) => a - b);

  console.log(`machine: ${cpus().length} cores, load average ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
  console.log(`${TAGS} float32 tags every ${POLL_MS} ms for ${RUN_S} s: ${polls}, last latency ${latency}, ${at60.rows} table rows, ${log} log lines`);
  console.log(
    `apply one result and re-render the table (${durations.length} polls): median ${pct(durations, 50).toFixed(2)} ms, ` +
      `p99 ${pct(durations, 99).toFixed(2)} ms, max ${durations.at(-1).toFixed(2)} ms`,
  );
  for (const [label, s] of [["10 s", at10], [`${RUN_S} s`, at60]])
    console.log(
      `after ${label}: web process ${s.memory.map((m) => `private ${m.privateMiB.toFixed(1)} MiB, RSS ${m.rssMiB.toFixed(1)} MiB`).join('; ')}; ${s.domNodes} DOM nodes`,
    );
  console.log(`web process private MiB over the run: ${series.join(', ')}`);

  const bench = 'page';
  const what = `apply a poll of ${TAGS} tags and re-render`;
  record({ bench, figure: `${what}: median`, value: pct(durations, 50), unit: 'ms', target: '< 16 ms' });
  record({ bench, figure: `${what}: p99`, value: pct(durations, 99), unit: 'ms', target: '< 16 ms' });
  record({ bench, figure: `${what}: max`, value: durations.at(-1), unit: 'ms' });
  record({ bench, figure: 'polls applied', value: durations.length, unit: 'polls' });
  const privateMiB = (s) => (s ? s.memory.reduce((sum, m) => sum + m.privateMiB, 0) : NaN);
  record({
    bench,
    figure: `web process private memory after ${RUN_S} s`,
    value: privateMiB(at60),
    unit: 'MiB',
    anchor: 'after 10 s',
    anchorValue: privateMiB(at10),
    target: 'flat',
  });
  await click(browser, 'disconnect');
  await sleep(500);
});
