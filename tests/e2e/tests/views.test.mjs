// The views under the tag table in the real window against a pymodbus device: the
// traffic monitor lists the polls, also those made while another tab is shown, a row's ⊕ draws a line in the
// trend chart, and the log exports itself to ~/Downloads.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { answerChooser, closeWindow, isolatedEnv, openWindow, screenshot, sleep } from '../lib/harness.mjs';
import { byTestId, click, gone, logLines, setField, tableRows, text, until } from '../lib/page.mjs';
import { startSlave, stopSlave } from '../lib/slave.mjs';

const PLAN = { holding: [{ at: 2999, type: 'float32', value: 230.5 }] };
const POLL_MS = 200;

const trafficRows = (browser) =>
  browser.execute(() =>
    [...document.querySelectorAll('[data-testid="traffic-row"]')].map((tr) => [...tr.cells].map((td) => td.textContent)),
  );
const trafficCount = async (browser) => Number((await text(browser, byTestId('traffic-count'))).replace(/\D/g, ''));

describe('the bottom views against a device', () => {
  let slave;
  let driver;
  let browser;
  let home;

  before(async () => {
    slave = await startSlave(PLAN, 100);
    const iso = isolatedEnv();
    home = iso.home;
    ({ driver, browser } = await openWindow(iso.env));
    await setField(browser, 'tcp-port', slave.port);
    await setField(browser, 'tcp-pollInterval', POLL_MS);
    await click(browser, 'connect');
    await until(browser, 'values shown', async () => (await tableRows(browser))[0]?.[4] === '230.5');
  });

  after(async () => {
    await closeWindow(driver, browser);
    if (slave) await stopSlave(slave);
  });

  it('lists the poll requests and answers while the Traffic tab is shown', async () => {
    await click(browser, 'bottom-tab-traffic');
    const rows = await until(browser, 'a request and its answer', async () => {
      const r = await trafficRows(browser);
      return r.some((c) => c[1] === '→') && r.some((c) => c[1] === '←') && r;
    });
    const sent = rows.find((c) => c[1] === '→');
    assert.equal(sent[3], 'Read Holding');
    assert.match(sent[0], /^\d\d:\d\d:\d\d\.\d{3}$/);
    // The answer's column holds its wire response time.
    assert.match(rows.find((c) => c[1] === '←')[6], /^\d+ µs$|^\d+\.\d+ ms$/);
    assert.equal(await trafficCount(browser), await browser.execute(() => window.__quorvikAutomation.store.get().traffic.size));

    // Away and back: the list holds what came meanwhile too.
    const before = await until(browser, 'a longer list', async () => {
      const n = await trafficCount(browser);
      return n >= 40 && n;
    });
    await click(browser, 'bottom-tab-log');
    await until(browser, 'polls while the tab is hidden', async () =>
      (await browser.execute(() => window.__quorvikAutomation.store.get().traffic.size)) >= before + 10,
    );
    await click(browser, 'bottom-tab-traffic');
    assert.ok((await trafficCount(browser)) >= before + 10, 'the rows that came meanwhile are kept');
  });

  it('draws a line for a row whose ⊕ is on, and none once its chip is removed', async () => {
    await click(browser, 'bottom-tab-trend');
    assert.equal(await text(browser, byTestId('trend-empty')), 'Click the chart icon on a tag row to add it to the trend');
    await browser.$$(byTestId('trend-toggle'))[0].click();
    assert.equal(await text(browser, byTestId('bottom-tab-trend')), 'Trend (1)');
    await until(browser, 'a chart with one line', () =>
      browser.execute(() => {
        const chart = document.querySelector('[data-testid="trend-chart"]');
        return chart?.querySelector('canvas') !== null && chart?.dataset.lines === '1';
      }),
    );
    assert.equal(await text(browser, byTestId('trend-chip')), 'Voltage_2999×');
    // A few polls' worth of line, for the eye.
    await sleep(1500);
    await screenshot(browser, 'page-trend.png');
    await click(browser, 'trend-remove');
    assert.equal(await text(browser, byTestId('bottom-tab-trend')), 'Trend');
    assert.ok(await browser.$(byTestId('trend-empty')).isExisting());
  });

  it('exports the whole log as CSV through the save dialog and says where it went', async () => {
    await click(browser, 'bottom-tab-log');
    await click(browser, 'log-export');
    await answerChooser(browser, join(home, 'the-log.csv'));
    await click(browser, 'log-export-csv');
    await until(browser, 'the notice', async () => (await text(browser, byTestId('log-notice'))) === 'Saved to ~/the-log.csv');
    const lines = readFileSync(join(home, 'the-log.csv'), 'utf8').split('\n');
    assert.equal(lines[0], 'Timestamp,Direction,Message');
    assert.match(lines[1], /^\d\d:\d\d:\d\d\.\d{3},──,"Connecting to 127\.0\.0\.1:\d+…"$/);
    await until(browser, 'where it went', async () => (await logLines(browser)).includes('info Saved to ~/the-log.csv'));
    assert.equal(await browser.$(byTestId('log-export-menu')).isExisting(), false);
  });

  it('copies a clicked line with its marker, and Copy All hands over every line', async () => {
    // The clipboard cannot be read back under WebDriver; what the page hands it can.
    await browser.execute(() => {
      window.__copied = [];
      const write = navigator.clipboard.writeText.bind(navigator.clipboard);
      navigator.clipboard.writeText = (t) => (window.__copied.push(t), write(t));
    });
    await (await browser.$$(byTestId('log-line')))[0].click();
    await until(browser, 'the copied marker', async () => (await text(browser, byTestId('log-copied'))) === 'Copied');
    const [line] = await browser.execute(() => window.__copied);
    assert.match(line, /^\d\d:\d\d:\d\d ── Connecting to 127\.0\.0\.1:\d+…$/);
    // The marker lasts 0.8 s; a loaded machine may take a few seconds to show that it went.
    await gone(browser, 'log-copied');

    await click(browser, 'log-export');
    await click(browser, 'log-copy-all');
    await until(browser, 'the notice', async () => (await text(browser, byTestId('log-notice'))) === 'Copied to clipboard');
    const all = (await browser.execute(() => window.__copied))[1];
    assert.equal(all.split('\n').length, (await logLines(browser)).length);
  });
});
