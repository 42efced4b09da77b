// The master session's health in the real window against a pymodbus device, in both
// appearances: the Statistics view, the traffic monitor's frame view and its pcapng
// export read back by tshark, the lost state and stale values once the device is killed,
// the reconnect once it is started again on the same port, and "Retry now" in the status
// bar while it is lost. Screenshots of each at both layouts:
// session-{stats,traffic-frame,lost,retry-now}-{wide,narrow}-{light,dark}.png.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { answerChooser, closeWindow, openWindow, screenshot, themedEnv } from '../lib/harness.mjs';
import { byTestId, click, resizeTo, setField, storedLog, tableRows, text, texts, until } from '../lib/page.mjs';
import { startSlave, stopSlave } from '../lib/slave.mjs';

const PLAN = { holding: [{ at: 2999, type: 'float32', value: 230.5 }] };
const POLL_MS = 200;
const WIDE = 1280;
const NARROW = 700;

const stat = async (browser, key) => text(browser, `${byTestId(`stat-${key}`)} dd`);
const count = async (browser, key) => Number((await stat(browser, key)).replace(/\D/g, ''));
const stateText = (browser) => text(browser, byTestId('status-state'));
const staleRows = (browser) =>
  browser.execute(() => [...document.querySelectorAll('[data-testid="tag-row"]')].map((tr) => [tr.dataset.stale === 'true', tr.querySelector('td.c-value').title]));

/** Clicks the first cell of the newest received row in view. */
async function clickReceivedRow(browser) {
  await until(browser, 'a received row', () =>
    browser.execute(() => [...document.querySelectorAll('[data-testid="traffic-row"]')].some((tr) => tr.dataset.outcome === 'answer')),
  );
  const rows = await browser.$$(`${byTestId('traffic-row')}[data-outcome="answer"] td:first-child`);
  await rows[rows.length - 1].click();
  await browser.$(byTestId('traffic-frame')).waitForExist({ timeout: 3000 });
}

const frameParts = (browser) =>
  browser.execute(() =>
    [...document.querySelectorAll('[data-testid="traffic-frame-part"]')].map((p) => [p.querySelector('.frame-label').textContent, p.querySelector('.frame-hex').textContent]),
  );

async function narrowBottom(browser, tab) {
  await resizeTo(browser, NARROW, 800);
  await click(browser, 'narrow-tab-log');
  await click(browser, `bottom-tab-${tab}`);
}

for (const appearance of ['light', 'dark']) {
  describe(`the session's health, ${appearance}`, () => {
    let slave;
    let driver;
    let browser;
    let home;
    const shot = (name, layout) => screenshot(browser, `session-${name}-${layout}-${appearance}.png`);

    before(async () => {
      slave = await startSlave(PLAN, 110);
      const env = themedEnv(appearance === 'dark');
      home = env.HOME;
      ({ driver, browser } = await openWindow(env));
      await resizeTo(browser, WIDE, 800);
      await setField(browser, 'tcp-port', slave.port);
      await setField(browser, 'tcp-pollInterval', POLL_MS);
      await setField(browser, 'tcp-timeoutMs', 1000);
      await click(browser, 'connect');
      await until(browser, 'values shown', async () => (await tableRows(browser))[0]?.[4] === '230.5');
    });

    after(async () => {
      await closeWindow(driver, browser);
      if (slave) await stopSlave(slave);
    });

    it('shows the wire response time and the statistics, and resets them', async () => {
      await until(browser, 'a wire time', async () => /^\d+ µs$|^\d+\.\d+ ms$/.test(await text(browser, byTestId('status-latency'))));
      await click(browser, 'bottom-tab-stats');
      await until(browser, 'counted polls', async () => (await browser.$(byTestId('stat-requests')).isExisting()) && (await count(browser, 'requests')) >= 10);
      const requests = await count(browser, 'requests');
      assert.ok((await count(browser, 'responses')) <= requests);
      assert.equal(await count(browser, 'timeouts'), 0);
      assert.match(await stat(browser, 'p95'), /^\d+ µs$|^\d+\.\d+ ms$/);
      await shot('stats', 'wide');
      await click(browser, 'stats-reset');
      await until(browser, 'counts since the reset', async () => (await count(browser, 'requests')) < requests);
      await narrowBottom(browser, 'stats');
      await until(browser, 'the view in the narrow layout', () => browser.$(byTestId('stat-requests')).isExisting());
      await shot('stats', 'narrow');
      await resizeTo(browser, WIDE, 800);
    });

    it('keeps the traffic while its tab is hidden and shows a frame split into its parts', async () => {
      await click(browser, 'bottom-tab-traffic');
      await until(browser, 'rows', async () => Number((await text(browser, byTestId('traffic-count'))).replace(/\D/g, '')) >= 20);
      const before = Number((await text(browser, byTestId('traffic-count'))).replace(/\D/g, ''));
      await click(browser, 'bottom-tab-log');
      await click(browser, 'bottom-tab-traffic');
      assert.ok(Number((await text(browser, byTestId('traffic-count'))).replace(/\D/g, '')) >= before, 'the rows outlast the tab');
      await clickReceivedRow(browser);
      const parts = await frameParts(browser);
      assert.deepEqual(
        parts.map(([label]) => label),
        ['Header', 'Unit', 'Function', 'Data'],
      );
      assert.match(parts[0][1], /^[0-9A-F]{2} [0-9A-F]{2} 00 00 00 [0-9A-F]{2}$/);
      assert.equal(parts[2][1], '03');
      assert.match(await text(browser, byTestId('traffic-frame')), /^Received · \d+ bytes/);
      await shot('traffic-frame', 'wide');
      await narrowBottom(browser, 'traffic');
      await clickReceivedRow(browser);
      await shot('traffic-frame', 'narrow');
      await resizeTo(browser, WIDE, 800);
    });

    it('exports the frames as a capture that tshark reads as Modbus/TCP, and the rows as CSV', { skip: appearance === 'dark' }, async () => {
      await click(browser, 'bottom-tab-traffic');
      // Both go through the save dialog, which the test build answers; a notice says where each went.
      await answerChooser(browser, join(home, 'capture.pcapng'), join(home, 'traffic.csv'));
      await click(browser, 'traffic-export-pcapng');
      // What the ring held as the capture was written: its first rows are the capture's.
      const rows = await browser.execute(() =>
        window.__quorvikAutomation.store
          .get()
          .traffic.slice()
          .filter((r) => r.frame.length > 0)
          .map((r) => [r.transactionId, r.functionCode, r.sent]),
      );
      const file = join(home, 'capture.pcapng');
      await until(browser, 'the capture saved', async () => (await text(browser, byTestId('traffic-notice'))) === 'Saved to ~/capture.pcapng');
      // The device's side has the port the session used, which tshark is told to decode.
      const port = String(slave.port);
      const out = execFileSync('tshark', ['-o', `mbtcp.tcp.port:${port}`, '-r', file, '-T', 'fields', '-e', 'frame.protocols', '-e', 'mbtcp.trans_id', '-e', 'modbus.func_code', '-e', 'tcp.dstport'], {
        encoding: 'utf8',
        timeout: 30000,
      });
      const packets = out.trim().split('\n').map((l) => l.split('\t'));
      assert.ok(packets.length >= 20, `${packets.length} packets`);
      packets.forEach(([protocols, transaction, fc, dstPort], i) => {
        assert.match(protocols, /^raw:ip:tcp:mbtcp:modbus$/, `packet ${i + 1}`);
        const [tid, code, sent] = rows[i];
        assert.deepEqual([Number(transaction), Number(fc), dstPort === port], [tid, code, sent], `packet ${i + 1}`);
      });

      await click(browser, 'traffic-export-csv');
      await until(browser, 'the CSV saved', async () => (await text(browser, byTestId('traffic-notice'))) === 'Saved to ~/traffic.csv');
      const csv = join(home, 'traffic.csv');
      const lines = readFileSync(csv, 'utf8').split('\n');
      assert.equal(lines[0], 'Time,Direction,Unit,Transaction,Function,Address,Length,Outcome,Response (us),Data,Text,Frame');
      assert.match(lines[1], /^\d\d:\d\d:\d\d\.\d{3},TX,1,\d+,"3 Read Holding",2999,\d+,request,,/);
    });

    it('shows the lost connection counting down and every value stale once the device is killed', async () => {
      await stopSlave(slave);
      await until(browser, 'the lost state', async () => /^Connection lost — retrying in \d+ s$/.test(await stateText(browser)), 15000);
      assert.equal(await browser.$(byTestId('status-state')).getAttribute('data-tone'), 'lost');
      const stale = await until(browser, 'stale values', async () => {
        const rows = await staleRows(browser);
        return rows.length > 0 && rows.every(([s]) => s) && rows;
      });
      assert.match(stale[0][1], /^Not refreshed by the last poll: read \d+ s before it, at \d\d:\d\d:\d\d$/);
      assert.equal((await tableRows(browser))[0][4], '230.5', 'the last value stays, marked');
      assert.ok((await storedLog(browser)).some((l) => l.startsWith('error Connection lost')));
      await shot('lost', 'wide');
      await resizeTo(browser, NARROW, 800);
      await click(browser, 'narrow-tab-data');
      await until(browser, 'still lost', async () => (await stateText(browser)).startsWith('Connection lost'));
      await shot('lost', 'narrow');
      await resizeTo(browser, WIDE, 800);
    });

    it('reconnects by itself once the device is back on the same port', async () => {
      slave = await startSlave(PLAN, 100, slave.port);
      // Back-off 1, 2, 4, 8 s: the try after the restart comes within one pause.
      await until(browser, 'connected again', async () => (await stateText(browser)) === 'Connected', 30000);
      await until(browser, 'fresh values', async () => (await staleRows(browser)).every(([s]) => !s));
      const lines = await storedLog(browser);
      assert.ok(lines.some((l) => /^info Reconnecting to 127\.0\.0\.1:\d+ \(attempt \d+\)$/.test(l)), lines.join('\n'));
      assert.ok(lines.some((l) => /^rx Reconnected to 127\.0\.0\.1:\d+ \(attempt \d+\)$/.test(l)), lines.join('\n'));
      await click(browser, 'bottom-tab-stats');
      await until(browser, 'the reconnect counted', async () => (await browser.$(byTestId('stat-reconnects')).isExisting()) && (await count(browser, 'reconnects')) >= 1);
      assert.deepEqual(await texts(browser, byTestId('status-error')), []);
    });

    it('offers Retry now while the device is lost, and its click brings the values back before the pause ends', async () => {
      assert.equal(await browser.$(byTestId('retry-now')).isExisting(), false, 'nothing to retry while connected');
      await stopSlave(slave);
      await until(browser, 'Retry now', () => browser.$(byTestId('retry-now')).isExisting(), 15000);
      // Three tries fail, 1, 2 and 4 s apart: the next waits 8 s, long enough to click first.
      const retryIn = () => browser.execute(() => {
        const link = window.__quorvikAutomation.store.get().session.link;
        return link?.state === 'lost' && link.retryAt !== null ? link.retryAt - Date.now() : null;
      });
      await until(browser, 'a pause of 8 s', async () => (await retryIn()) > 6000, 20000);
      await until(browser, 'the button after the tries', () => browser.$(byTestId('retry-now')).isExisting());
      await shot('retry-now', 'wide');
      await resizeTo(browser, NARROW, 800);
      await click(browser, 'narrow-tab-data');
      await until(browser, 'the button in the narrow layout', async () => (await browser.$(byTestId('retry-now')).isDisplayed()) && (await retryIn()) > 2000);
      await shot('retry-now', 'narrow');
      await resizeTo(browser, WIDE, 800);

      slave = await startSlave(PLAN, 100, slave.port);
      await until(browser, 'the button still there', () => browser.$(byTestId('retry-now')).isExisting());
      const pending = await retryIn();
      const clicked = Date.now();
      await click(browser, 'retry-now');
      await until(browser, 'connected again', async () => (await stateText(browser)) === 'Connected', 10000);
      const took = Date.now() - clicked;
      assert.ok(pending === null || took < pending, `back after ${took} ms, with ${pending} ms of the pause left`);
      await until(browser, 'fresh values', async () => (await staleRows(browser)).every(([s]) => !s));
      assert.equal(await browser.$(byTestId('retry-now')).isExisting(), false, 'gone once connected');
      const lines = await storedLog(browser);
      assert.ok(lines.includes('info Retry now: trying to reconnect'), lines.join('\n'));
      assert.ok(lines.some((l) => /^rx Reconnected to 127\.0\.0\.1:\d+ \(attempt \d+\)$/.test(l)), lines.join('\n'));
    });
  });
}
