// A slave of several units in the real window: a unit added through the unit list,
// chosen, its registers shown and edited there and read by a pymodbus master at that
// unit while the first unit keeps its own; a unit not served answered with exception 0B;
// the log naming the unit; the template panel playing the power meter at unit 3 only.
// Screenshots of the unit list, wide and narrow, light and dark:
// slave-units-{wide,narrow}-{light,dark}.png.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { closeWindow, freePort, openWindow, screenshot, themedEnv } from '../lib/harness.mjs';
import { byTestId, click, logHas, resizeTo, setField, text, texts, until } from '../lib/page.mjs';
import { runMaster } from '../lib/master.mjs';

const field = (address) => `${byTestId('slave-reg-field')}[data-address="${address}"]`;
const fieldValue = (browser, address) => browser.execute((sel) => document.querySelector(sel)?.value, field(address));
const GATEWAY_TARGET_FAILED = 11;

for (const appearance of ['light', 'dark']) {
  describe(`a slave of several units, ${appearance}`, () => {
    let driver;
    let browser;
    let port;
    // The unit list ends the form: scrolled into view for the picture.
    const shot = async (layout) => {
      await browser.execute(() => document.querySelector('[data-testid="slave-units"]').scrollIntoView({ block: 'end' }));
      await screenshot(browser, `slave-units-${layout}-${appearance}.png`);
    };

    before(async () => {
      port = await freePort();
      ({ driver, browser } = await openWindow(themedEnv(appearance === 'dark')));
    });

    after(() => closeWindow(driver, browser));

    it('starts with one unit in the list, the form’s own', async () => {
      await click(browser, 'mode-slave');
      await until(browser, 'the slave form', async () => (await text(browser, byTestId('slave-port'))) !== undefined);
      await setField(browser, 'slave-port', port);
      await setField(browser, 'slave-refresh', 200);
      await click(browser, 'slave-start');
      await logHas(browser, `info Slave TCP server started on 0.0.0.0:${port} (reachable from the network; 100 registers)`);
      await until(browser, 'the unit list', async () => (await text(browser, byTestId('slave-units'))) !== undefined);
      assert.deepEqual(await texts(browser, `${byTestId('slave-units')} .slave-unit`), ['Unit 1 · 100 regs']);
      assert.equal(await browser.$(byTestId('slave-unit-new')).getValue(), '2');
    });

    it('adds unit 3, shows its tables, and its edit reaches a master at unit 3 only', async () => {
      await setField(browser, 'slave-unit-new', 3);
      await click(browser, 'slave-unit-add');
      await logHas(browser, 'info Unit 3 added: 100 registers of each table, all 0');
      assert.deepEqual(await texts(browser, `${byTestId('slave-units')} .slave-unit`), ['Unit 1 · 100 regs', 'Unit 3 · 100 regs']);
      assert.equal(await browser.$(byTestId('slave-unit-3')).getAttribute('aria-selected'), 'true');

      // A master writes unit 1; the view shows unit 3, whose register stays 0.
      const [wrote] = await runMaster(port, [{ op: 'write1', at: 4, value: 111, unit: 1 }]);
      assert.ok(!wrote.error && !wrote.exception, JSON.stringify(wrote));
      await logHas(browser, 'rx Unit 1: Write holding register 4 = 111');
      assert.equal(await fieldValue(browser, 4), '0');

      await browser.$(field(4)).click();
      await browser.execute((sel) => document.querySelector(sel).select(), field(4));
      for (const key of ['7', '7', '7', 'Enter']) await browser.keys([key]);
      await logHas(browser, 'tx Unit 3: Local write reg 4 = 777 (0x0309)');
      await logHas(browser, 'rx Unit 3: Reg 4 changed: 0 -> 777 (0x0309)');
      const read = await runMaster(port, [
        { op: 'read', at: 4, count: 1, unit: 3 },
        { op: 'read', at: 4, count: 1, unit: 1 },
        { op: 'read', at: 4, count: 1, unit: 2 },
      ]);
      assert.deepEqual(read[0].registers, [777], JSON.stringify(read));
      assert.deepEqual(read[1].registers, [111], JSON.stringify(read));
      assert.equal(read[2].exception, GATEWAY_TARGET_FAILED, JSON.stringify(read));
      await logHas(browser, 'rx Unit 3: Read holding registers 4..4');
    });

    it('chooses unit 1 again and shows its own registers', async () => {
      await click(browser, 'slave-unit-1');
      await until(browser, "unit 1's register", async () => (await fieldValue(browser, 4)) === '111');
      assert.equal(await browser.$(byTestId('slave-unit-1')).getAttribute('aria-selected'), 'true');
      await click(browser, 'slave-unit-3');
      await until(browser, "unit 3's register", async () => (await fieldValue(browser, 4)) === '777');
      assert.equal(await text(browser, byTestId('slave-range')), 'Unit 3 · Registers 0-49 of 100');
    });

    it("plays the power meter at unit 3 from the template panel while unit 1's panel stays empty", async () => {
      await browser.$(byTestId('template-select')).selectByAttribute('value', 'pm5560');
      await click(browser, 'sim-play');
      await until(browser, 'the simulation to play', async () => (await text(browser, byTestId('sim-play'))) === '❚❚ Pause');
      const volts = async (unit) => {
        const [r] = await runMaster(port, [{ op: 'read', at: 2999, count: 2, unit }]);
        return r.registers ? new DataView(new Uint16Array([r.registers[1], r.registers[0]]).buffer).getFloat32(0, true) : r;
      };
      await until(browser, 'the voltage at unit 3', async () => Math.abs((await volts(3)) - 230) < 15);
      // Unit 1's tables were not grown for the template: 100 registers, and 2999 is past them.
      assert.equal((await volts(1)).exception, 2);
      await click(browser, 'slave-unit-1');
      await until(browser, "unit 1's panel", async () => (await browser.$(byTestId('sim-play')).isExisting()) === false);
      await click(browser, 'slave-unit-3');
      await until(browser, "unit 3's panel", async () => (await text(browser, byTestId('sim-play'))) === '❚❚ Pause');
      // The template grew unit 3's tables to its last setpoint (Energy_Reset at 3037-3038), not unit 1's.
      await until(browser, 'the grown unit in the list', async () =>
        (await texts(browser, `${byTestId('slave-units')} .slave-unit`)).join('|') === 'Unit 1 · 100 regs|Unit 3 · 3039 regs');
      await shot('wide');
    });

    it('shows the list in the narrow layout, and removing unit 3 goes back to unit 1', async () => {
      await resizeTo(browser, 600);
      await click(browser, 'narrow-tab-connect');
      await until(browser, 'the unit list in the narrow tab', async () => (await text(browser, byTestId('slave-units'))) !== undefined);
      await shot('narrow');
      await click(browser, 'slave-unit-remove-3');
      await until(browser, 'one unit left', async () => (await texts(browser, `${byTestId('slave-units')} .slave-unit`)).length === 1);
      const [gone] = await runMaster(port, [{ op: 'read', at: 4, count: 1, unit: 3 }]);
      // Back to one unit, "answer any unit id" holds again: unit 3 reads unit 1's tables.
      assert.deepEqual(gone.registers, [111], JSON.stringify(gone));
      await click(browser, 'narrow-tab-data');
      await until(browser, "unit 1's register", async () => (await fieldValue(browser, 4)) === '111');
      assert.equal(await text(browser, byTestId('slave-range')), 'Registers 0-49 of 100');
      await resizeTo(browser, 960);
      await click(browser, 'slave-stop');
      await until(browser, 'the slave to stop', async () => (await text(browser, byTestId('slave-start'))) !== undefined);
      assert.equal(await text(browser, byTestId('slave-units')), undefined);
    });
  });
}
