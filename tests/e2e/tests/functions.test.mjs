// The Functions tab in the real window against a pymodbus device: its information by
// object name (function 43/14), a mask write and a read/write of registers, and typed
// request PDUs with their answers, an exception and a refusal. Screenshots, wide and
// narrow, light and dark: functions-{wide,narrow}-{light,dark}.png.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { closeWindow, openWindow, screenshot, themedEnv } from '../lib/harness.mjs';
import { byTestId, click, resizeTo, setField, text, until } from '../lib/page.mjs';
import { startSlave, stopSlave } from '../lib/slave.mjs';

const PLAN = {
  holding: [{ at: 4, words: [18] }, { at: 9, words: [900, 1, 2, 3] }],
  identity: {
    VendorName: 'Acme Meters',
    ProductCode: 'PM-9',
    MajorMinorRevision: '2.1',
    VendorUrl: 'http://acme.example',
    ProductName: 'Panel meter',
    ModelName: 'PM-9 Pro',
    UserApplicationName: 'Meter app',
  },
};

/** Each element's text as shown, its lines joined by one space. */
const shown = (browser, selector) =>
  browser.execute((sel) => [...document.querySelectorAll(sel)].map((e) => e.innerText.replace(/\s+/g, ' ').trim()), selector);
const objects = (browser) => shown(browser, `${byTestId('identity-objects')} .functions-object`);

for (const appearance of ['light', 'dark']) {
  describe(`the functions tab, ${appearance}`, () => {
    let slave;
    let driver;
    let browser;

    before(async () => {
      slave = await startSlave(PLAN, 110);
      ({ driver, browser } = await openWindow(themedEnv(appearance === 'dark')));
    });

    after(async () => {
      await closeWindow(driver, browser);
      await stopSlave(slave);
    });

    it('reads the device’s information, masks and reads/writes registers, and sends typed requests', async () => {
      await resizeTo(browser, 1280, 800);
      await setField(browser, 'tcp-host', '127.0.0.1');
      await setField(browser, 'tcp-port', slave.port);
      await click(browser, 'connect');
      await until(browser, 'connected', async () => (await text(browser, byTestId('status-state'))) === 'Connected');
      await click(browser, 'bottom-tab-functions');

      await click(browser, 'identity-read');
      await until(browser, 'seven objects', async () => (await objects(browser)).length === 7);
      assert.deepEqual(await objects(browser), [
        'Vendor Acme Meters',
        'Product code PM-9',
        'Revision 2.1',
        'Vendor URL http://acme.example',
        'Product name Panel meter',
        'Model PM-9 Pro',
        'Application name Meter app',
      ]);

      await setField(browser, 'mask-address', '4');
      await setField(browser, 'mask-and', '0x00F2');
      await setField(browser, 'mask-or', '0x0025');
      await click(browser, 'mask-send');
      await until(browser, 'the mask confirmed', async () => (await text(browser, byTestId('registers-result')))?.startsWith('Register 4 masked'));
      await setField(browser, 'rw-read', '9');
      await setField(browser, 'rw-count', '3');
      await setField(browser, 'rw-write', '10');
      await setField(browser, 'rw-values', '7, 0x8');
      await click(browser, 'rw-send');
      await until(browser, 'the words read', async () => (await text(browser, byTestId('registers-result'))) === 'Wrote 2 at 10; read at 9: 900, 7, 8');

      for (const pdu of ['03 00 04 00 01', '41 01', '03 0', '11']) {
        await setField(browser, 'raw-pdu', pdu);
        await click(browser, 'raw-send');
        await until(browser, `the answer to ${pdu}`, async () => (await shown(browser, byTestId('raw-entry')))[0]?.startsWith(`→ ${pdu} `));
      }
      const entries = await shown(browser, byTestId('raw-entry'));
      // Newest first; 0x17 is what the mask left in register 4.
      assert.match(entries[0], /^→ 11 ← 11 .* server id report: Acme Meters-PM-9-2\.1/);
      assert.equal(entries[1], '→ 03 0 Not sent: The last byte has one hex digit; write two');
      assert.equal(entries[2], '→ 41 01 ← C1 01 Exception 01 Illegal Function');
      assert.equal(entries[3], '→ 03 00 04 00 01 ← 03 02 00 17 1 register: 23');
      await screenshot(browser, `functions-wide-${appearance}.png`);

      await resizeTo(browser, 420, 780);
      await click(browser, 'narrow-tab-log');
      await click(browser, 'bottom-tab-functions');
      await until(browser, 'the functions view', () => browser.$(byTestId('functions')).isDisplayed());
      // What was typed and read outlives the layout switch.
      assert.equal(await browser.$(byTestId('rw-values')).getValue(), '7, 0x8');
      assert.equal((await objects(browser)).length, 7);
      await screenshot(browser, `functions-narrow-${appearance}.png`);
      await resizeTo(browser, 1280, 800);
    });
  });
}
