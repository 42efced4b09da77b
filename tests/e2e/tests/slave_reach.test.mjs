// Who reaches the slave, in the real window: the form's listen address, allowed masters
// (checked beside the field) and read-only; a slave started on 127.0.0.1, read-only and
// for 127.0.0.1 only, refuses mbpoll's and pymodbus's writes with exception 01 and a
// pymodbus master from 127.0.0.2 at the door, and says so in the log and the status bar.
// Screenshots of the form and the bar, wide and narrow, light and dark:
// reach-{form,running}-{wide,narrow}-{light,dark}.png.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { closeWindow, freePort, openWindow, screenshot, themedEnv } from '../lib/harness.mjs';
import { byTestId, click, logHas, logLines, resizeTo, setField, text, until } from '../lib/page.mjs';
import { mbpoll, mbpollWrite, runMaster, runMasterFrom } from '../lib/master.mjs';

for (const appearance of ['light', 'dark']) {
  describe(`who reaches the slave, ${appearance}`, () => {
    let driver;
    let browser;
    let port;
    const shot = (what, layout) => screenshot(browser, `reach-${what}-${layout}-${appearance}.png`);

    before(async () => {
      port = await freePort();
      ({ driver, browser } = await openWindow(themedEnv(appearance === 'dark')));
    });

    after(() => closeWindow(driver, browser));

    it("offers all interfaces, this machine only and the machine's own addresses; a bad allowed master is named beside the field", async () => {
      await click(browser, 'mode-slave');
      await until(browser, 'the slave form', async () => (await text(browser, byTestId('slave-bind'))) !== undefined);
      const choices = () =>
        browser.execute(() => [...document.querySelectorAll('[data-testid="slave-bind"] option')].map((o) => [o.value, o.textContent]));
      await until(browser, "the machine's addresses", async () => (await choices()).length > 2);
      const offered = await choices();
      assert.deepEqual(offered.slice(0, 2), [
        ['0.0.0.0', 'All interfaces (0.0.0.0)'],
        ['127.0.0.1', 'This machine only (127.0.0.1)'],
      ]);
      assert.ok(offered.some(([value]) => value === '::1'), JSON.stringify(offered));
      assert.equal(await browser.$(byTestId('slave-bind')).getValue(), '0.0.0.0');

      await setField(browser, 'slave-allowed', '127.0.0.1, plc-1');
      await until(browser, 'the field error', async () => (await text(browser, byTestId('slave-allowed-error'))) !== undefined);
      assert.equal(
        await text(browser, byTestId('slave-allowed-error')),
        '"plc-1" is not an IP address (e.g. 192.168.1.10)',
      );
      await shot('form', 'wide');
      // Start does nothing while the field is wrong.
      await click(browser, 'slave-start');
      assert.equal(await text(browser, byTestId('status-state')), 'Stopped');
      assert.equal((await logLines(browser)).some((l) => l.includes('Slave TCP server started')), false);
    });

    it('starts on 127.0.0.1, read-only, for 127.0.0.1 only, and says so in the log and the status bar', async () => {
      await browser.$(byTestId('slave-bind')).selectByAttribute('value', '127.0.0.1');
      await setField(browser, 'slave-allowed', '127.0.0.1');
      await until(browser, 'the field error to go', async () => (await text(browser, byTestId('slave-allowed-error'))) === undefined);
      await click(browser, 'slave-read-only');
      await setField(browser, 'slave-port', port);
      await click(browser, 'slave-start');
      await logHas(browser, `info Slave TCP server started on 127.0.0.1:${port} (this machine only; 100 registers; read-only; masters 127.0.0.1 only)`);
      await until(browser, 'the status bar', async () => (await text(browser, byTestId('status-masters'))) !== undefined);
      assert.equal(await text(browser, byTestId('status-state')), `Listening on 127.0.0.1:${port}`);
      assert.equal(await text(browser, byTestId('status-reach')), 'this machine only');
      assert.equal(await text(browser, byTestId('status-read-only')), 'read-only');
      assert.equal(await text(browser, byTestId('slave-listening')), `Listening on 127.0.0.1:${port}, this machine only`);
    });

    it("answers mbpoll's and pymodbus's writes with exception 01, logs them, and keeps the tables", async () => {
      const single = await mbpollWrite(port, 4, 5, [1234]);
      assert.equal(single.code, 1, JSON.stringify(single));
      assert.match(single.stderr, /Illegal function/);
      await logHas(browser, 'rx Write refused (read-only): holding register 5 = 1234');
      const coil = await mbpollWrite(port, 0, 3, [1]);
      assert.match(coil.stderr, /Illegal function/);
      await logHas(browser, 'rx Write refused (read-only): coil 3 = ON');

      const [many] = await runMaster(port, [{ op: 'write', at: 0, words: [7, 8, 9] }]);
      assert.equal(many.exception, 1, JSON.stringify(many));
      await logHas(browser, 'rx Write refused (read-only): holding registers 0..2');
      // Reads are served, and nothing was written.
      assert.deepEqual(await mbpoll(port, 4, 0, 6), [0, 0, 0, 0, 0, 0]);
      assert.equal((await logLines(browser)).some((l) => l.startsWith('rx Reg ') && l.includes('changed')), false);
    });

    it('closes a master from 127.0.0.2 at the door and logs it', async () => {
      const [refused] = await runMasterFrom('127.0.0.2', port, [{ op: 'read', at: 0, count: 1 }]);
      assert.ok(refused.error, JSON.stringify(refused));
      await logHas(browser, 'rx Refused master 127.0.0.2: not in the allowed list');
    });

    it('shows the form and the status bar in the wide layout and in the narrow tabs', async () => {
      await shot('running', 'wide');
      await resizeTo(browser, 600);
      await click(browser, 'narrow-tab-connect');
      await until(browser, 'the form in the narrow tab', async () => (await text(browser, byTestId('slave-bind'))) !== undefined);
      await shot('running', 'narrow');
      await click(browser, 'slave-stop');
      // The narrow Connect tab shows no log: the form's Start button says it stopped.
      await until(browser, 'the slave to stop', async () => (await text(browser, byTestId('slave-start'))) !== undefined);
      assert.equal(await browser.$(byTestId('slave-bind')).isEnabled(), true);
      await browser.$(byTestId('slave-bind')).selectByAttribute('value', '0.0.0.0');
      await setField(browser, 'slave-allowed', 'plc-1');
      await until(browser, 'the field error', async () => (await text(browser, byTestId('slave-allowed-error'))) !== undefined);
      await shot('form', 'narrow');
      await resizeTo(browser, 960);
    });
  });
}
