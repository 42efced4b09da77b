// Polls per second of the master with each bottom tab shown, in the real window (the
// test build under Xvfb) against a pymodbus device on loopback, at a 20 ms poll
// interval: the speed must not depend on which view is drawn. The trend tab draws a
// line of a polled tag; the traffic tab follows its newest rows. Each figure is counted
// in the page's own poll count over SECONDS, after a second's warm-up, in two rounds
// over the tabs (after a first warm-up of the session): the better round counts, as the
// machine is shared. The Comm Log tab's figure is the others' anchor, the interval's
// own rate the Comm Log tab's.
// Run with bench/window/poll_tabs.sh BUILD_DIR.
import { cpus, loadavg } from 'node:os';
import { closeWindow, isolatedEnv, openWindow, sleep } from '../../tests/e2e/lib/harness.mjs';
import { click, setField, tableRows, until } from '../../tests/e2e/lib/page.mjs';
import { startSlave, stopSlave } from '../../tests/e2e/lib/slave.mjs';
import { record } from '../support/bench_result.mjs';

const INTERVAL_MS = 20;
const SECONDS = Number(process.env.POLL_TABS_SECONDS || 5);
const TABS = [
  ['log', 'Comm Log'],
  ['traffic', 'Traffic'],
  ['trend', 'Trend'],
  ['stats', 'Statistics'],
];
const bench = 'poll_tabs';

const polls = (browser) => browser.execute(() => window.__quorvikAutomation.store.get().session.pollCount);

/** Polls per second and the longest gap between animation frames while `tab` is shown. */
async function measure(browser, tab) {
  await click(browser, `bottom-tab-${tab}`);
  await sleep(1000);
  const frames = browser.execute((ms) => {
    return new Promise((resolve) => {
      let last = performance.now();
      let longest = 0;
      const end = last + ms;
      const frame = (t) => {
        longest = Math.max(longest, t - last);
        last = t;
        if (t < end) requestAnimationFrame(frame);
        else resolve(longest);
      };
      requestAnimationFrame(frame);
    });
  }, SECONDS * 1000);
  const t0 = Date.now();
  const p0 = await polls(browser);
  const longestFrameGap = await frames;
  const p1 = await polls(browser);
  return { rate: ((p1 - p0) * 1000) / (Date.now() - t0), longestFrameGap };
}

const slave = await startSlave({ holding: [{ at: 2999, type: 'float32', value: 230.5 }] }, 60 + 2 * TABS.length * (SECONDS + 3));
let driver;
let browser;
try {
  ({ driver, browser } = await openWindow(isolatedEnv().env));
  await browser.setWindowSize(1280, 800);
  await setField(browser, 'tcp-port', slave.port);
  await setField(browser, 'tcp-pollInterval', INTERVAL_MS);
  await click(browser, 'connect');
  await until(browser, 'values shown', async () => (await tableRows(browser))[0]?.[4] === '230.5');
  await (await browser.$$('[data-testid="trend-toggle"]'))[0].click();

  console.log(`polls per second at a ${INTERVAL_MS} ms interval, ${SECONDS} s per tab (${cpus().length} cores, load ${loadavg().map((l) => l.toFixed(1)).join(' ')})`);
  await sleep(3000);
  const results = {};
  for (const round of [1, 2]) {
    for (const [tab, label] of TABS) {
      const r = await measure(browser, tab);
      console.log(`  round ${round}, ${label.padEnd(10)} ${r.rate.toFixed(1).padStart(6)} polls/s, longest frame gap ${r.longestFrameGap.toFixed(0)} ms`);
      if (!results[tab] || r.rate > results[tab].rate) results[tab] = r;
    }
  }
  const intervalRate = 1000 / INTERVAL_MS;
  for (const [tab, label] of TABS) {
    const anchored = tab === 'log' ? { anchor: `one poll per ${INTERVAL_MS} ms`, anchorValue: intervalRate } : { anchor: 'Comm Log tab shown', anchorValue: results.log.rate };
    record({ bench, figure: `polls per second, ${label} tab shown`, value: results[tab].rate, unit: '1/s', ...anchored, target: '>= 0.9 x anchor' });
    record({ bench, figure: `longest frame gap, ${label} tab shown`, value: results[tab].longestFrameGap, unit: 'ms', target: '< 100 ms' });
  }
} finally {
  await closeWindow(driver, browser);
  await stopSlave(slave);
}
