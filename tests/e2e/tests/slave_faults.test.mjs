// Faults on the slave's unit set from the window: a delay a pymodbus master waits out,
// an exception it receives instead of the tables, each said in the log as it is set and
// as it acts, and Clear all answering at once again. Screenshots of the Faults group,
// wide and narrow, light and dark: slave-faults-{wide,narrow}-{light,dark}.png.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { closeWindow, freePort, openWindow, screenshot, themedEnv } from '../lib/harness.mjs';
import { byTestId, click, logHas, resizeTo, setField, text, texts, until } from '../lib/page.mjs';
import { runMaster } from '../lib/master.mjs';

const SERVER_DEVICE_FAILURE = 4;

for (const appearance of ['light', 'dark']) {
  describe(`faults on the slave's unit, ${appearance}`, () => {
    let driver;
    let browser;
    let port;
    const shot = async (layout) => {
      await browser.execute(() => document.querySelector('[data-testid="slave-faults"]').scrollIntoView({ block: 'end' }));
      await screenshot(browser, `slave-faults-${layout}-${appearance}.png`);
    };
    const timedRead = async () => {
      const started = Date.now();
      const [r] = await runMaster(port, [{ op: 'read', at: 0, count: 2, unit: 1 }]);
      return { r, ms: Date.now() - started };
    };

    before(async () => {
      port = await freePort();
      ({ driver, browser } = await openWindow(themedEnv(appearance === 'dark')));
    });

    after(() => closeWindow(driver, browser));

    it('shows no faults once the slave runs', async () => {
      await click(browser, 'mode-slave');
      await until(browser, 'the slave form', async () => (await text(browser, byTestId('slave-port'))) !== undefined);
      await setField(browser, 'slave-port', port);
      await click(browser, 'slave-start');
      await logHas(browser, `info Slave TCP server started on 0.0.0.0:${port} (reachable from the network; 100 registers)`);
      await until(browser, 'the Faults group', async () => (await text(browser, byTestId('slave-faults-none'))) !== undefined);
    });

    it('holds the answers back by the delay set, and says so', async () => {
      await setField(browser, 'slave-fault-delayMs', 700);
      await click(browser, 'slave-fault-set');
      await logHas(browser, 'info Unit 1: fault set: delay 700 ms');
      assert.deepEqual(await texts(browser, `${byTestId('slave-fault-list')} li span`), ['delay 700 ms']);
      const { r, ms } = await timedRead();
      assert.ok(r.registers, JSON.stringify(r));
      assert.ok(ms >= 700, `answered after ${ms} ms`);
      await logHas(browser, 'rx Unit 1: Fault: answer held 700 ms (delay 700 ms)');
    });

    it('answers exception 04 with the delay, then both cleared answer at once', async () => {
      await click(browser, 'slave-fault-kind-exception');
      await setField(browser, 'slave-fault-code', SERVER_DEVICE_FAILURE);
      await click(browser, 'slave-fault-set');
      await logHas(browser, 'info Unit 1: fault set: exception 04');
      assert.deepEqual(await texts(browser, `${byTestId('slave-fault-list')} li span`), ['delay 700 ms', 'exception 04']);
      const { r } = await timedRead();
      assert.equal(r.exception, SERVER_DEVICE_FAILURE, JSON.stringify(r));
      await shot('wide');
      await resizeTo(browser, 600);
      await click(browser, 'narrow-tab-connect');
      await until(browser, 'the Faults group in the narrow tab', async () => (await text(browser, byTestId('slave-faults'))) !== undefined);
      await shot('narrow');
      await click(browser, 'slave-fault-clear-all');
      await until(browser, 'no faults', async () => (await text(browser, byTestId('slave-faults-none'))) !== undefined);
      const quick = await timedRead();
      assert.ok(quick.r.registers, JSON.stringify(quick.r));
      assert.ok(quick.ms < 700, `answered after ${quick.ms} ms`);
      await resizeTo(browser, 960);
      await logHas(browser, 'info Unit 1: faults cleared');
      await logHas(browser, 'rx Unit 1: Fault: answered exception 04 (exception 04), answer held 700 ms (delay 700 ms)');
      await click(browser, 'slave-stop');
    });
  });
}
