// Window and bridge figures, measured in the real window (the test build, driven by
// WebKitWebDriver) under Xvfb:
//   - start to first paint: process start to the page's 'quorvik-first-paint' mark
//     (two animation frames after the first render);
//   - round trips per second: awaited invoke() calls, one after another;
//   - events per second: a burst of 10,000 "traffic-log" events from a worker thread to
//     a page listener, with the longest gap between frames during the burst;
//   - memory: RSS and PSS of the test build's whole process tree after load (the
//     product binary's own figures come from bench/window/product.sh).
// Run with bench/window/run.sh BUILD_DIR.
import { cpus, loadavg } from 'node:os';
import { AUTOMATION_BIN, Driver, isolatedEnv, sleep, waitForPage } from '../../tests/e2e/lib/harness.mjs';
import { startTimeMs } from '../../tests/e2e/lib/processes.mjs';
import { record } from '../support/bench_result.mjs';
import { treeMemory } from '../support/window_figures.mjs';

const LAUNCHES = 5;
const ROUND_TRIPS = 3000;
const BURST = 10000;
const BURSTS = 5;

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const fmt = (xs, digits = 0) =>
  `median ${median(xs).toFixed(digits)} (min ${Math.min(...xs).toFixed(digits)}, max ${Math.max(...xs).toFixed(digits)})`;

// Milliseconds from process start to: the page's navigation start, its load event, and
// its first paint.
async function startUp(browser, pid) {
  const page = await browser.execute(async () => {
    for (;;) {
      const [mark] = performance.getEntriesByName('quorvik-first-paint');
      const [nav] = performance.getEntriesByType('navigation');
      if (mark && nav && nav.loadEventEnd > 0)
        return { origin: performance.timeOrigin, load: nav.loadEventEnd, paint: mark.startTime };
      await new Promise((r) => setTimeout(r, 5));
    }
  });
  const offset = page.origin - startTimeMs(pid);
  return { navigation: offset, load: offset + page.load, paint: offset + page.paint };
}

async function roundTrips(browser, command) {
  return browser.execute(
    async (name, n) => {
      const { invoke } = window.__quorvikAutomation;
      const settle = () => invoke(name, {}).catch(() => {});
      for (let i = 0; i < 200; i++) await settle(); // warm-up
      const t0 = performance.now();
      for (let i = 0; i < n; i++) await settle();
      return (n * 1000) / (performance.now() - t0);
    },
    command,
    ROUND_TRIPS,
  );
}

// event: "traffic-log" also reaches the placeholder view's own listener (which renders
// each record); "bench-burst" reaches only the bench's listener: the transport alone.
async function burst(browser, event) {
  return browser.execute(async (n, event) => {
    const payload = {
      timestamp: Date.now(),
      direction: 'rx',
      function_code: 3,
      unit_id: 1,
      address: 40001,
      count: 10,
      bytes: '00 01 00 00 00 17 01 03 14 00 00 43 66 80 00 00 00 00 00 00 00 00 00 00 00',
      error: null,
    };
    let received = 0;
    let done;
    const all = new Promise((r) => (done = r));
    const stop = window.__quorvikAutomation.listen(event, () => {
      if (++received === n) done();
    });
    let last = performance.now();
    let longestFrameGap = 0;
    let watching = true;
    const frame = (t) => {
      longestFrameGap = Math.max(longestFrameGap, t - last);
      last = t;
      if (watching) requestAnimationFrame(frame);
    };
    await new Promise((r) => requestAnimationFrame((t) => ((last = t), r())));
    requestAnimationFrame(frame);
    const t0 = performance.now();
    window.webkit.messageHandlers.quorvikTest.postMessage(
      JSON.stringify({ op: 'emit', event, count: n, payload }),
    );
    await all;
    const elapsed = performance.now() - t0;
    watching = false;
    stop();
    return { perSecond: (n * 1000) / elapsed, elapsedMs: elapsed, longestFrameGap };
  }, BURST, event);
}

const driver = await Driver.start(isolatedEnv().env);
try {
  const starts = [];
  let browser;
  for (let i = 0; i < LAUNCHES; i++) {
    browser = await driver.open(AUTOMATION_BIN);
    const [pid] = driver.windowPids();
    starts.push(await startUp(browser, pid));
    if (i < LAUNCHES - 1) await driver.close(browser);
  }
  await waitForPage(browser);
  await sleep(1000);
  const [pid] = driver.windowPids();
  const automationMemory = treeMemory(pid);

  const unknownRate = await roundTrips(browser, 'no_such_command');
  const commandRate = await roundTrips(browser, 'sim_read_values');
  const bursts = { 'traffic-log': [], 'bench-burst': [] };
  for (let i = 0; i < BURSTS; i++) for (const event of Object.keys(bursts)) bursts[event].push(await burst(browser, event));
  await driver.close(browser);

  console.log(`load average at the end: ${loadavg().map((x) => x.toFixed(1)).join(' ')} on ${cpus().length} cores`);
  console.log(`start-up in ms from process start (${LAUNCHES} launches):`);
  for (const k of ['navigation', 'load', 'paint']) console.log(`  ${k.padEnd(10)} ${fmt(starts.map((s) => s[k]))}`);
  console.log(`round trips/s, unknown command (answered on the main thread): ${unknownRate.toFixed(0)}`);
  console.log(`round trips/s, sim_read_values (through the worker pool): ${commandRate.toFixed(0)}`);
  for (const [event, runs] of Object.entries(bursts)) {
    console.log(`events/s, bursts of ${BURST} "${event}" (${BURSTS} runs): ${fmt(runs.map((b) => b.perSecond))}`);
    console.log(`  burst duration (ms): ${fmt(runs.map((b) => b.elapsedMs), 1)}`);
    console.log(`  longest frame gap during a burst (ms): ${fmt(runs.map((b) => b.longestFrameGap), 1)}`);
  }
  for (const [label, m] of [['test build, after load', automationMemory]]) {
    console.log(`memory, ${label}: RSS ${m.rssMiB.toFixed(0)} MiB, PSS ${m.pssMiB.toFixed(0)} MiB`);
    for (const p of m.parts)
      console.log(`    ${p.name.padEnd(22)} RSS ${(p.rss / 1024).toFixed(1).padStart(6)}  PSS ${(p.pss / 1024).toFixed(1).padStart(6)}`);
  }

  const bench = 'window';
  for (const k of ['navigation', 'load', 'paint'])
    record({ bench, figure: `process start to ${k === 'paint' ? 'first paint' : k}: median`, value: median(starts.map((s) => s[k])), unit: 'ms' });
  record({ bench, figure: 'round trips/s, unknown command', value: unknownRate, unit: 'calls/s' });
  record({ bench, figure: 'round trips/s, sim_read_values', value: commandRate, unit: 'calls/s' });
  for (const [event, runs] of Object.entries(bursts)) {
    record({ bench, figure: `events/s, bursts of ${BURST} "${event}": median`, value: median(runs.map((b) => b.perSecond)), unit: 'events/s' });
    record({ bench, figure: `longest frame gap in a "${event}" burst: median`, value: median(runs.map((b) => b.longestFrameGap)), unit: 'ms' });
  }
  for (const [label, m] of [['test build', automationMemory]]) {
    record({ bench, figure: `process tree RSS after load, ${label}`, value: m.rssMiB, unit: 'MiB' });
    record({ bench, figure: `process tree PSS after load, ${label}`, value: m.pssMiB, unit: 'MiB' });
  }
} finally {
  driver.stop();
}
