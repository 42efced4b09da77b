// The whole product in one window: the slave, started through its form, simulates the
// power meter; the master, connected through its form to that slave, polls the default
// blocks (its 64-bit energy counters rising), lists its traffic and plots a tag.
// Screenshots along the way.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { closeWindow, freePort, openWindow, screenshot } from '../lib/harness.mjs';
import { byTestId, click, setField, storedLog, tableRows, text, until } from '../lib/page.mjs';

const POLL_MS = 250;

// From the store: once the simulation runs, the slave view logs every changed register,
// far more lines than the panel draws.
const logHas = (browser, line) => until(browser, `log line "${line}"`, async () => (await storedLog(browser)).includes(line));
const voltages = async (browser) => (await tableRows(browser)).slice(0, 3).map((cells) => Number(cells[4]));
const trafficRows = (browser) =>
  browser.execute(() =>
    [...document.querySelectorAll('[data-testid="traffic-row"]')].map((tr) => [...tr.cells].map((td) => td.textContent)),
  );

describe('the whole product in one window', () => {
  let driver;
  let browser;
  let port;

  before(async () => {
    port = await freePort();
    ({ driver, browser } = await openWindow());
  });

  after(() => closeWindow(driver, browser));

  it('slave mode: starts the server through the form, loads the power meter and plays it', async () => {
    await click(browser, 'mode-slave');
    await setField(browser, 'slave-port', port);
    // Enough registers for the meter, which sits at 2999..3034.
    await setField(browser, 'slave-count', 3100);
    await click(browser, 'slave-start');
    await logHas(browser, `info Slave TCP server started on 0.0.0.0:${port} (reachable from the network; 3,100 registers)`);
    await browser.$(byTestId('template-select')).selectByAttribute('value', 'pm5560');
    await logHas(browser, 'info Loaded profile: Schneider Electric PM5560 (base 2999, 40 u16 regs)');
    // The fastest tick: the import counter gains a kWh in about 38 ticks.
    await browser.$(byTestId('sim-tick')).selectByAttribute('value', '500');
    await click(browser, 'sim-play');
    await logHas(browser, 'info Simulation started (500ms tick)');
    await until(browser, 'the decoded table', () => browser.$(byTestId('decoded-table')).isExisting());
    await screenshot(browser, 'whole-slave-playing.png');
  });

  it('master mode: connects through the form to that port; the default blocks show voltages near 230 that move', async () => {
    await click(browser, 'mode-master');
    await setField(browser, 'tcp-host', '127.0.0.1');
    await setField(browser, 'tcp-port', port);
    await setField(browser, 'tcp-pollInterval', POLL_MS);
    await click(browser, 'connect');
    await until(browser, 'connected', async () => (await text(browser, byTestId('status-state'))) === 'Connected');
    const first = await until(browser, 'three voltages near 230', async () => {
      const v = await voltages(browser);
      return v.length === 3 && v.every((x) => x > 220 && x < 240) && v;
    });
    assert.deepEqual((await tableRows(browser)).slice(0, 3).map((c) => c[0]), ['Voltage_2999', 'Voltage_3001', 'Voltage_3003']);
    await until(browser, 'moving voltages', async () => {
      const v = await voltages(browser);
      return v.every((x) => x > 220 && x < 240) && v.some((x, i) => x !== first[i]);
    });
    await screenshot(browser, 'whole-master-values.png');
  });

  it('the Energy block reads the meter\'s two 64-bit counters, and the kWh rise', async () => {
    await (await browser.$$(byTestId('block-tab')))[5].click();
    const energy = async () => (await tableRows(browser)).map((c) => [c[0], c[3], c[4]]);
    const first = await until(browser, 'two counters', async () => {
      const rows = await energy();
      return rows.length === 2 && rows.every((r) => /^\d+$/.test(r[2]) && Number(r[2]) > 0) && rows;
    });
    assert.deepEqual(first.map((r) => [r[0], r[1]]), [
      ['Energy_3027', 'uint64'],
      ['Energy_3031', 'uint64'],
    ]);
    // The words behind a counter are four, as read.
    assert.match((await tableRows(browser))[0][2], /^0x[0-9A-F]{4}( 0x[0-9A-F]{4}){3}$/);
    await until(browser, 'the import counter rising', async () => BigInt((await energy())[0][2]) > BigInt(first[0][2]), 40000);
    await screenshot(browser, 'whole-energy.png');
    await (await browser.$$(byTestId('block-tab')))[0].click();
  });

  it('the traffic tab lists the poll requests and their answers', async () => {
    await click(browser, 'bottom-tab-traffic');
    const rows = await until(browser, 'requests and answers', async () => {
      const r = await trafficRows(browser);
      return r.filter((c) => c[1] === '→').length >= 2 && r.some((c) => c[1] === '←') && r;
    });
    assert.equal(rows.find((c) => c[1] === '→')[3], 'Read Holding');
    await screenshot(browser, 'whole-traffic.png');
  });

  it('a tag added to the trend draws a line', async () => {
    await click(browser, 'bottom-tab-trend');
    await browser.$$(byTestId('trend-toggle'))[0].click();
    assert.equal(await text(browser, byTestId('bottom-tab-trend')), 'Trend (1)');
    await until(browser, 'a chart with one line of several points', () =>
      browser.execute(() => {
        const chart = document.querySelector('[data-testid="trend-chart"]');
        const [series] = window.__quorvikAutomation.store.get().trends;
        return chart?.querySelector('canvas') !== null && chart?.dataset.lines === '1' && series?.points.length >= 3;
      }),
    );
    await screenshot(browser, 'whole-trend.png');
  });
});
