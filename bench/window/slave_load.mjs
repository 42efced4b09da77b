// The slave view under an external master, in the real window (the test build under
// Xvfb, driven by WebKitWebDriver): slave mode shown, the server started through the
// form, the communication log filled to its bound of 100,000 entries through the real
// event path, then a libmodbus master (fixed_rate_master) reading 10 registers at a
// fixed rate for a fixed time. Prints
//   - the page's frame times during the load (intervals between animation frames,
//     measured in the page), beside those of the same window for 5 s before the load,
//     and the 'quorvik-slave-apply' measures (a register read's
//     arrival to the table's committed render);
//   - requests answered by the master, "slave-log" records that reached the page, and
//     log lines appended for them (counted from the page's own state, since the panel
//     draws only the newest 500);
//   - RSS and PSS of the window's process tree over the run.
// Run with bench/window/slave_load.sh BUILD_DIR [RATE] [SECONDS].
import { spawn } from 'node:child_process';
import { cpus, loadavg } from 'node:os';
import { Driver, emitEvents, freePort, isolatedEnv, sleep, waitForPage } from '../../tests/e2e/lib/harness.mjs';
import { byTestId, click, setField, text, until } from '../../tests/e2e/lib/page.mjs';
import { record } from '../support/bench_result.mjs';
import { percentile as pct, treeMemory } from '../support/window_figures.mjs';

const RATE = Number(process.env.SLAVE_LOAD_RATE || 1000);
const SECONDS = Number(process.env.SLAVE_LOAD_SECONDS || 60);
const CONNECTIONS = Number(process.env.SLAVE_LOAD_CONNECTIONS || 4);
const MASTER = process.env.SLAVE_LOAD_MASTER;
const LOG_BOUND = 100_000;
const SAMPLE_EVERY_MS = 2000;
const IDLE_FRAMES_MS = 5000;
const REQUEST_LINE = /^Read holding registers 0\.\.9$/;

const ms = (x) => (Number.isFinite(x) ? x.toFixed(1) : '-');

function runMaster(port) {
  return new Promise((resolve, reject) => {
    const child = spawn(MASTER, [String(port), String(RATE), String(SECONDS), String(CONNECTIONS)], { stdio: ['ignore', 'pipe', 'inherit'] });
    let out = '';
    const limit = setTimeout(() => child.kill('SIGKILL'), (SECONDS + 60) * 1000);
    child.stdout.on('data', (d) => (out += d));
    child.on('error', reject);
    child.on('exit', () => {
      clearTimeout(limit);
      try {
        resolve(JSON.parse(out.trim().split('\n').at(-1)));
      } catch {
        reject(new Error(`the master printed no result: ${out}`));
      }
    });
  });
}

// In the page: frame intervals, log entries appended (with those for the master's
// requests) and "slave-log" records for them, from now on.
function startRecording(browser) {
  return browser.execute((pattern) => {
    const line = new RegExp(pattern);
    const { store, listen } = window.__quorvikAutomation;
    const rec = { frames: [], appended: 0, requestLines: 0, records: 0, watching: true };
    window.__slaveLoad = rec;
    let last = performance.now();
    const frame = (t) => {
      rec.frames.push(t - last);
      last = t;
      if (rec.watching) requestAnimationFrame(frame);
    };
    requestAnimationFrame((t) => {
      last = t;
      requestAnimationFrame(frame);
    });
    // The log is append-only with the oldest entries dropped. A ring (with its version)
    // counts every entry it was given; a plain list (a build from before the ring, when
    // measured beside it) holds the previous last entry followed by the new ones.
    const seen = (log) => log.firstSequence + log.size;
    rec.total = store.get().logVersion === undefined ? 0 : seen(store.get().log);
    rec.stopStore = store.subscribe((s, prev) => {
      if (s.logVersion !== undefined) {
        if (s.logVersion === prev.logVersion) return;
        const fresh = Math.min(seen(s.log) - rec.total, s.log.size);
        rec.total = seen(s.log);
        for (let i = s.log.size - fresh; i < s.log.size; i++) {
          rec.appended++;
          if (line.test(s.log.at(i).message)) rec.requestLines++;
        }
        return;
      }
      if (s.log === prev.log) return;
      const before = prev.log.length ? s.log.lastIndexOf(prev.log[prev.log.length - 1]) : -1;
      for (let i = before + 1; i < s.log.length; i++) {
        rec.appended++;
        if (line.test(s.log[i].message)) rec.requestLines++;
      }
    });
    rec.stopListen = listen('slave-log', (p) => {
      if (line.test(p?.message)) rec.records++;
    });
    return true;
  }, REQUEST_LINE.source);
}

const counts = (browser) =>
  browser.execute(() => {
    const r = window.__slaveLoad;
    const log = window.__quorvikAutomation.store.get().log;
    return { appended: r.appended, requestLines: r.requestLines, records: r.records, log: log.size ?? log.length };
  });

function stopRecording(browser) {
  return browser.execute((name) => {
    const r = window.__slaveLoad;
    r.watching = false;
    r.stopStore();
    r.stopListen();
    const apply = performance.getEntriesByName(name).map((e) => e.duration);
    return { frames: r.frames, apply };
  }, 'quorvik-slave-apply');
}

const driver = await Driver.start(isolatedEnv().env);
try {
  // Rendered as the product renders (no screenshots are taken here), so the memory is
  // the product's.
  const browser = await driver.open(undefined, { args: ['--software-rendering'] });
  await waitForPage(browser);
  const [pid] = driver.windowPids();
  const port = await freePort();
  await click(browser, 'mode-slave');
  await setField(browser, 'slave-port', port);
  await click(browser, 'slave-start');
  await until(browser, 'the server running', async () => ((await text(browser, byTestId('status-state'))) ?? '').startsWith('Listening on'), 10000);
  const idle = treeMemory(pid);

  // The log at its bound before the load, through the back end's event pump, in pieces
  // that fit the pump's bound on what a slow page may hold back (4 MiB): one burst of
  // them all would be mostly dropped.
  const PREFILL_STEP = 10000;
  for (let held = PREFILL_STEP; held <= LOG_BOUND; held += PREFILL_STEP) {
    await emitEvents(browser, 'slave-log', PREFILL_STEP, { message: 'prefill' });
    await until(
      browser,
      'the log at its bound',
      () => browser.execute((n) => { const log = window.__quorvikAutomation.store.get().log; return (log.size ?? log.length) >= n; }, held),
      60000,
    );
  }
  await sleep(2000);
  const filled = treeMemory(pid);

  // The anchor: frame times of the same window with the server running and the log
  // full, before any master connects.
  const idleFrames = await browser.execute(
    (ms) =>
      new Promise((resolve) => {
        const frames = [];
        let last;
        const t0 = performance.now();
        const frame = (t) => {
          if (last !== undefined) frames.push(t - last);
          last = t;
          if (t - t0 < ms) requestAnimationFrame(frame);
          else resolve(frames);
        };
        requestAnimationFrame(frame);
      }),
    IDLE_FRAMES_MS,
  );
  await startRecording(browser);
  const series = [];
  const t0 = Date.now();
  const master = runMaster(port);
  let done = false;
  master.finally(() => (done = true)).catch(() => {});
  while (!done) {
    await Promise.race([sleep(SAMPLE_EVERY_MS), master.catch(() => {})]);
    if (!done) {
      const { rssMiB, pssMiB } = treeMemory(pid);
      series.push({ s: (Date.now() - t0) / 1000, rssMiB, pssMiB });
    }
  }
  const result = await master;
  // Records still on their way: wait until the counts stop moving (bounded).
  let seen = await counts(browser);
  for (let i = 0; i < 20 && seen.requestLines < result.answered; i++) {
    await sleep(250);
    seen = await counts(browser);
  }
  const end = treeMemory(pid);
  const { frames, apply } = await stopRecording(browser);
  await click(browser, 'slave-stop');

  const f = [...frames].sort((a, b) => a - b);
  const a = [...apply].sort((x, y) => x - y);
  // The collector makes PSS a saw-tooth: compare the halves of the run, not two samples.
  const halfPss = [series.filter((p) => p.s < SECONDS / 2), series.filter((p) => p.s >= SECONDS / 2)].map((h) =>
    h.map((p) => p.pssMiB).sort((x, y) => x - y),
  );
  const halves = halfPss.map((v) => (v.length ? `${pct(v, 50).toFixed(0)} (${v[0].toFixed(0)}-${v.at(-1).toFixed(0)})` : '-'));
  const row = (k, v) => console.log(`  ${k.padEnd(50)} ${v}`);
  console.log(`machine: ${cpus().length} cores, load average ${loadavg().map((l) => l.toFixed(2)).join(' ')}`);
  console.log(`external master: ${RATE} req/s for ${SECONDS} s over ${CONNECTIONS} connections (function 3, 10 registers)`);
  row('requests sent / answered / failed', `${result.sent} / ${result.answered} / ${result.failed}`);
  row('rate reached (req/s)', result.rate.toFixed(0));
  row('answer latency p50 / p99 (us)', `${result.p50_us} / ${result.p99_us}`);
  row('longest lag behind the schedule (ms)', ms(result.max_lag_ms));
  row('"slave-log" records for them at the page', `${seen.records}${seen.records === result.answered ? ' (all)' : ` (MISSING ${result.answered - seen.records})`}`);
  row('log lines for them', `${seen.requestLines}${seen.requestLines === result.answered ? ' (all)' : ` (MISSING ${result.answered - seen.requestLines})`}`);
  row('log entries appended / held at the end', `${seen.appended} / ${seen.log} (bound ${LOG_BOUND})`);
  row('frame time p50 / p99 / max (ms)', `${ms(pct(f, 50))} / ${ms(pct(f, 99))} / ${ms(f.at(-1))} over ${f.length} frames`);
  row('frames longer than 50 ms', String(f.filter((x) => x > 50).length));
  const before = [...idleFrames].sort((x, y) => x - y);
  row('anchor: frame time p50 / p99 / max before the load', `${ms(pct(before, 50))} / ${ms(pct(before, 99))} / ${ms(before.at(-1))} over ${before.length} frames`);
  row('register read applied p50 / p99 / max (ms)', `${ms(pct(a, 50))} / ${ms(pct(a, 99))} / ${ms(a.at(-1))} over ${a.length} reads`);
  row('tree RSS / PSS, server started (MiB)', `${idle.rssMiB.toFixed(0)} / ${idle.pssMiB.toFixed(0)}`);
  row('tree RSS / PSS, log at its bound (MiB)', `${filled.rssMiB.toFixed(0)} / ${filled.pssMiB.toFixed(0)}`);
  row('tree RSS / PSS, end of the load (MiB)', `${end.rssMiB.toFixed(0)} / ${end.pssMiB.toFixed(0)}`);
  row('tree PSS, first / second half: median (range)', `${halves[0]} / ${halves[1]} MiB`);
  console.log(`  tree PSS over the load (s: MiB): ${series.map((p) => `${p.s.toFixed(0)}: ${p.pssMiB.toFixed(0)}`).join(', ')}`);
  const bench = `slave_load_${RATE}`;
  record({ bench, figure: 'frame time p99', value: pct(f, 99), unit: 'ms', anchor: 'frame time p99 before the load', anchorValue: pct(before, 99), target: '< 50 ms' });
  record({ bench, figure: 'requests answered', value: result.answered, unit: 'requests', anchor: 'requests sent', anchorValue: result.sent });
  record({ bench, figure: 'log lines for the requests', value: seen.requestLines, unit: 'lines', anchor: 'requests answered', anchorValue: result.answered, target: '>= 1 x anchor' });
  record({ bench, figure: '"slave-log" records for the requests', value: seen.records, unit: 'records', anchor: 'requests answered', anchorValue: result.answered, target: '>= 1 x anchor' });
  record({ bench, figure: 'register read applied p99', value: pct(a, 99), unit: 'ms' });
  record({ bench, figure: 'process tree PSS at the end of the load', value: end.pssMiB, unit: 'MiB', anchor: 'with the log at its bound', anchorValue: filled.pssMiB, target: '< 400 MiB' });
  const halfMedian = (v) => (v.length ? pct(v, 50) : NaN);
  record({ bench, figure: 'process tree PSS, second half of the load: median', value: halfMedian(halfPss[1]), unit: 'MiB', anchor: 'first half: median', anchorValue: halfMedian(halfPss[0]), target: 'flat' });
  await driver.close(browser);
} catch (e) {
  console.error(driver.log.slice(-3000));
  throw e;
} finally {
  driver.stop();
}
