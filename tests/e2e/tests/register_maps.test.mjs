// Register maps and named tags in the real window: blocks made from a simulator template
// against quorvik-sim, a vendor-style CSV map against pymodbus (semicolons, BOM, CRLF,
// quoted names, 4xxxxx and 3xxxx addresses, a refused row), tags renamed with a double-click
// and with F2, the three address conventions, readable numbers (units, grouping, raw words
// in hex and bin), and the Start field saying what it read, its error whole. Screenshots at
// 1366×768, 1920×1080 and the narrow layout in both appearances, with the texts checked
// to be whole and inside the window.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { connect } from 'node:net';
import { dirname, join } from 'node:path';
import { closeWindow, freePort, openWindow, PRODUCT_BIN, screenshot, themedEnv, withTimeout } from '../lib/harness.mjs';
import { byTestId, click, gone, logLines, resizeTo, setField, tableRows, text, texts, until } from '../lib/page.mjs';
import { startSlave, stopSlave } from '../lib/slave.mjs';

const SIM = join(dirname(PRODUCT_BIN), 'quorvik-sim');

/** quorvik-sim serving a template on a loopback port; resolves once it accepts connections. */
async function startSim(template) {
  const port = await freePort();
  const child = spawn(SIM, ['--template', template, '--port', String(port), '--bind', '127.0.0.1', '--seed', '7', '--quiet'], { stdio: 'ignore' });
  const accepts = () =>
    new Promise((resolve) => {
      const s = connect(port, '127.0.0.1', () => (s.destroy(), resolve(true)));
      s.on('error', () => resolve(false));
    });
  await withTimeout(
    (async () => {
      while (!(await accepts())) await new Promise((r) => setTimeout(r, 50));
    })(),
    10000,
    'quorvik-sim start',
  );
  return { child, port };
}

const stopSim = (sim) => sim && sim.child.exitCode === null && sim.child.kill('SIGTERM');

/** Every element of the selector shows its text whole (nothing cut) and lies inside the window. */
const wholeAndInside = (browser, selector) =>
  browser.execute((sel) => {
    const els = [...document.querySelectorAll(sel)];
    return (
      els.length > 0 &&
      els.every((el) => {
        const r = el.getBoundingClientRect();
        return el.scrollWidth <= el.clientWidth + 1 && r.left >= 0 && r.right <= window.innerWidth && r.bottom <= window.innerHeight;
      })
    );
  }, selector);

const names = async (browser) => (await browser.execute(() => [...document.querySelectorAll('[data-testid=tag-row] td.c-name')].map((td) => td.firstChild?.textContent ?? '')));

async function connectTo(browser, port) {
  await setField(browser, 'tcp-port', port);
  await setField(browser, 'tcp-pollInterval', 250);
  await click(browser, 'connect');
  await until(browser, 'connected', async () => (await text(browser, byTestId('status-state'))) === 'Connected');
}

// A spreadsheet's export of an inverter's map, as vendors ship them.
const VENDOR_MAP =
  '\uFEFFName;Register;Data Type;Byte Order;Gain;Unit;Description\r\n' +
  '"Pac; total";430770;FLOAT32;ABCD;1;W;"AC power, all phases"\r\n' +
  'Uac L1;430772;float;ABCD;1;V;\r\n' +
  'Energy;330001;UINT32;CDAB;0,1;kWh;Yield since commissioning\r\n' +
  'Broken;430780;quad;;;;\r\n';
const PLAN = {
  holding: [
    { at: 30769, type: 'float32', value: 59861.2 },
    { at: 30771, type: 'float32', value: 230.1 },
  ],
  input: [{ at: 30000, type: 'uint32', order: 'little', value: 1234567 }],
};

for (const scheme of ['light', 'dark']) {
  describe(`register maps and named tags, ${scheme}`, () => {
    let driver, browser, sim, slave, home;
    before(async () => {
      const env = themedEnv(scheme === 'dark');
      home = env.HOME;
      [sim, slave] = await Promise.all([startSim('pm5560'), startSlave(PLAN, 110)]);
      ({ driver, browser } = await openWindow(env));
      await resizeTo(browser, 1366, 768);
    });
    after(async () => {
      await closeWindow(driver, browser);
      stopSim(sim);
      if (slave) await stopSlave(slave);
    });

    it('makes blocks of a template with its names and units; renames tags by double-click and by F2', async () => {
      await browser.execute(() => document.querySelector('[data-testid=template-blocks]').focus());
      await until(browser, 'the built-in templates listed', () => browser.$('[data-testid=template-blocks] option[value=pm5560]').isExisting());
      await browser.$(byTestId('template-blocks')).selectByAttribute('value', 'pm5560');
      await until(browser, 'the preview', () => browser.$(byTestId('map-preview')).isExisting());
      assert.match(await text(browser, byTestId('map-summary')), /^\d+ rows read$/);
      const first = (await texts(browser, `${byTestId('map-row')} td`)).slice(0, 7);
      assert.deepEqual(first, ['1', 'Voltage_L1N', 'Voltage_L1N → holding offset 2999', 'float32', 'AB CD', '1', 'V']);
      assert.equal(await wholeAndInside(browser, '.modal.map-preview'), true);
      await screenshot(browser, `maps-template-preview-${scheme}.png`);
      await click(browser, 'map-replace');
      await gone(browser, 'map-preview');
      await until(browser, 'the log line', async () => /^info Loaded \d+ blocks \(\d+ tags\) from Schneider Electric PM5560$/.test((await logLines(browser)).at(-1) ?? ''));

      await connectTo(browser, sim.port);
      await until(browser, 'voltages with their unit', async () => /^\d+(\.\d+)? V$/.test((await tableRows(browser))[0]?.[4] ?? ''));
      assert.deepEqual((await names(browser)).slice(0, 3), ['Voltage_L1N', 'Voltage_L2N', 'Voltage_L3N']);

      // A double-click on the name edits it in place; Enter keeps it.
      await (await browser.$$(`${byTestId('tag-row')} td.c-name`))[0].doubleClick();
      // The field opens focused with the old name selected: typing replaces it.
      await browser.$(byTestId('tag-rename')).waitForExist({ timeout: 3000 });
      await browser.keys([...'U L1', 'Enter']);
      await until(browser, 'the new name', async () => (await names(browser))[0] === 'U L1');
      // A name another tag has is refused where it was typed, in words, whole.
      await (await browser.$$(`${byTestId('tag-row')} td.c-name`))[1].doubleClick();
      await browser.$(byTestId('tag-rename')).waitForExist({ timeout: 3000 });
      await browser.keys([...'U L1', 'Enter']);
      await until(browser, 'the refusal', () => browser.$(byTestId('tag-rename-error')).isExisting());
      assert.equal(await text(browser, byTestId('tag-rename-error')), 'another tag is named "U L1"');
      await screenshot(browser, `maps-rename-refused-${scheme}.png`);
      await browser.keys('Escape');
      await gone(browser, 'tag-rename');
      // F2 renames the row chosen with the keyboard's focus in the table.
      await browser.execute(() => {
        const { store } = window.__quorvikAutomation;
        store.set({ highlightedRow: 2 });
        document.querySelector('[data-testid=tag-table-wrap]').focus();
      });
      await browser.keys('F2');
      await browser.$(byTestId('tag-rename')).waitForExist({ timeout: 3000 });
      await browser.keys([...'U L3', 'Enter']);
      await until(browser, 'the F2 name', async () => (await names(browser))[2] === 'U L3');
      // The log draws its lines a few times a second: the line is waited for.
      await until(browser, 'the rename in the log', async () => (await logLines(browser)).includes('info Renamed tag Voltage_L3N to U L3'));

      // The three conventions in the Addr column and the block tabs.
      const addr = async () => (await tableRows(browser))[1][1];
      await click(browser, 'address-mode-one-based');
      assert.equal(await addr(), 'FC03 3002');
      assert.equal(await wholeAndInside(browser, '[data-testid=tag-row] td.c-addr'), true);
      await click(browser, 'address-mode-prefix');
      assert.equal(await addr(), '43002');
      await screenshot(browser, `maps-template-1366-${scheme}.png`);
      await resizeTo(browser, 1920, 1080);
      await click(browser, 'address-mode-one-based');
      assert.equal(await wholeAndInside(browser, '[data-testid=tag-row] td.c-addr'), true);
      await screenshot(browser, `maps-template-1920-${scheme}.png`);
      // A 64-bit counter's four words, whole where the table has room.
      await (await browser.$$(byTestId('block-tab')))[1].click();
      await until(browser, 'the counters', async () => /^(0x[0-9A-F]{4} ){3}0x[0-9A-F]{4}$/.test((await tableRows(browser))[0]?.[2] ?? ''));
      assert.equal(await wholeAndInside(browser, '[data-testid=tag-row] td.c-hex'), true);
      await screenshot(browser, `maps-counters-1920-${scheme}.png`);
      await (await browser.$$(byTestId('block-tab')))[0].click();
      await click(browser, 'address-mode-offset');
      await click(browser, 'disconnect');
      await until(browser, 'disconnected', async () => (await text(browser, byTestId('status-state'))) === 'Disconnected');
    });

    it('imports a vendor map with its refused row named, and shows readable numbers of it', async () => {
      await resizeTo(browser, 1366, 768);
      const file = join(home, 'inverter-map.csv');
      writeFileSync(file, VENDOR_MAP);
      await browser.$(byTestId('map-file')).setValue(file);
      await until(browser, 'the preview', () => browser.$(byTestId('map-preview')).isExisting());
      assert.equal(await text(browser, byTestId('map-summary')), '3 rows read, 1 refused');
      assert.deepEqual(await texts(browser, byTestId('map-refusal')), [
        'Line 5: type "quad" is none of uint16, int16, uint32, int32, float32, uint64, int64, float64, bool',
      ]);
      const read = await browser.execute(() => [...document.querySelectorAll('[data-testid=map-row]')].map((tr) => tr.cells[2].textContent));
      assert.deepEqual(read, ['430770 → holding offset 30769', '430772 → holding offset 30771', '330001 → input offset 30000']);
      assert.equal(await wholeAndInside(browser, '[data-testid=map-refusal]'), true);
      await screenshot(browser, `maps-vendor-preview-${scheme}.png`);
      await click(browser, 'map-replace');
      await gone(browser, 'map-preview');

      await connectTo(browser, slave.port);
      await until(browser, 'the power in watts', async () => (await tableRows(browser))[0]?.[4] === '59861.2 W');
      assert.equal((await names(browser))[0], 'Pac; total');
      await click(browser, 'grouping');
      await until(browser, 'grouped', async () => (await tableRows(browser))[0]?.[4] === '59,861.2 W');
      // The scaled counter in CD AB, on its own tab: 1234567 × 0.1.
      const tabs = await browser.$$(byTestId('block-tab'));
      await tabs[tabs.length - 1].click();
      await until(browser, 'the energy', async () => (await tableRows(browser))[0]?.[4] === '123,456.7 kWh');
      await click(browser, 'grouping');
      await (await browser.$$(byTestId('block-tab')))[0].click();

      // Hex is the float's own words, bin every bit of them, whole.
      await click(browser, 'format-hex');
      const [, , hex, , value] = (await tableRows(browser))[0];
      assert.equal(value, '0x' + hex.replaceAll('0x', '').replaceAll(' ', ''));
      await click(browser, 'format-bin');
      await until(browser, 'bits', async () => /^[01]{16} [01]{16}$/.test((await tableRows(browser))[0][4]));
      assert.equal(await wholeAndInside(browser, '[data-testid=tag-row] td.c-value'), true);
      await screenshot(browser, `maps-vendor-bin-1366-${scheme}.png`);
      await click(browser, 'format-dec');

      // The Start field reads any form and says so; its error is shown whole.
      await setField(browser, 'block-add-start', '430770');
      assert.equal(await text(browser, byTestId('block-add-offset')), '430770 → holding offset 30769 · FC03 30770');
      await setField(browser, 'block-add-start', '330770');
      assert.equal(await text(browser, byTestId('block-add-offset')), '330770 is an input address; choose Area input or another address');
      await browser.$(byTestId('block-add-offset')).scrollIntoView({ block: 'center' });
      assert.equal(await wholeAndInside(browser, byTestId('block-add-offset')), true);
      await screenshot(browser, `maps-start-error-1366-${scheme}.png`);
      await resizeTo(browser, 1920, 1080);
      await screenshot(browser, `maps-vendor-1920-${scheme}.png`);
    });

    it('narrow: the Start field, the table with units and names', async () => {
      await resizeTo(browser, 700, 800);
      await click(browser, 'narrow-tab-blocks');
      await setField(browser, 'block-add-start', 'FC05 3');
      await browser.$(byTestId('block-add-offset')).scrollIntoView({ block: 'center' });
      assert.equal(await wholeAndInside(browser, byTestId('block-add-offset')), true);
      await screenshot(browser, `maps-narrow-start-${scheme}.png`);
      await setField(browser, 'block-add-start', ' ');
      await click(browser, 'narrow-tab-data');
      await until(browser, 'the power', async () => (await tableRows(browser))[0]?.[4] === '59861.2 W');
      assert.equal(await wholeAndInside(browser, '[data-testid=tag-row] td.c-value'), true);
      await screenshot(browser, `maps-narrow-data-${scheme}.png`);
      await resizeTo(browser, 1366, 768);
      await click(browser, 'disconnect');
    });
  });
}
