// Load scenario in the simulator panel, in the real window: a scenario file played on the
// slave's simulation, its step seen by an outside master (pymodbus) and named in the log;
// a file the back end refuses logged in its words; Stop scenario. Screenshots of the wide
// and the narrow layout in both appearances.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { closeWindow, freePort, openWindow, screenshot, themedEnv } from '../lib/harness.mjs';
import { runMaster } from '../lib/master.mjs';
import { byTestId, click, resizeTo, setField, storedLog, until } from '../lib/page.mjs';

const notes = (browser) => storedLog(browser, { skip: ['rx'] });
const VOLTAGE_100 = [0x42c8, 0x0000];  // 100.0 as float32, high word first

const decodedVoltage = (browser) =>
  browser.execute(() => document.querySelector('[data-testid="decoded-row"]')?.cells[5]?.textContent ?? null);
const liveVoltage = (browser) =>
  browser.execute(() => document.querySelector('[data-testid="live-value"]')?.children[1]?.textContent ?? null);

async function readWords(port, at, count) {
  const [result] = await runMaster(port, [{ op: 'read', at, count }]);
  assert.equal(result.ids_match, true, JSON.stringify(result));
  return result.registers;
}

for (const scheme of ['light', 'dark']) {
  describe(`scenarios in the simulator, ${scheme}`, () => {
    let driver, browser, port, home;

    before(async () => {
      const env = themedEnv(scheme === 'dark');
      home = env.HOME;
      port = await freePort();
      ({ driver, browser } = await openWindow(env));
      await resizeTo(browser, 1366, 768);
      await click(browser, 'mode-slave');
      await until(browser, 'the template panel', () => browser.$(byTestId('template-select')).isExisting());
      await setField(browser, 'slave-port', port);
      await click(browser, 'slave-start');
      await until(browser, 'the server started', async () => (await notes(browser)).some((l) => l.startsWith('info Slave TCP server started')));
      await browser.$(byTestId('template-select')).selectByAttribute('value', 'pm5560');
      await until(browser, 'the template loaded', async () => (await notes(browser)).some((l) => l.startsWith('info Loaded profile:')));
      await click(browser, 'sim-play');
      await until(browser, 'playing', async () => (await notes(browser)).some((l) => l.startsWith('info Simulation started')));
    });

    after(() => closeWindow(driver, browser));

    it('plays a loaded file: the master reads the set value at its time and the log names the step', async () => {
      const file = join(home, 'meter-set.json');
      writeFileSync(file, JSON.stringify({ loop: false, steps: [{ at_s: 1, set: { point: 'Voltage_L1N', value: 100 } }, { at_s: 600, offline: true }] }));
      await browser.$(byTestId('scenario-file')).setValue(file);
      await until(browser, 'the scenario noted', async () => (await notes(browser)).includes('info Scenario meter-set.json playing: 2 steps, once'));
      // The slave's own lines come in as received ones.
      await until(browser, 'the step in the log', async () =>
        (await storedLog(browser)).some((l) => l.includes('Scenario step 1 at 1 s: set Voltage_L1N to 100')),
      );
      assert.deepEqual(await readWords(port, 2999, 2), VOLTAGE_100);
      // The window shows it too, and the simulation's ticks keep it.
      await until(browser, 'the decoded table at 100 V', async () => (await decodedVoltage(browser)) === '100.0 V');
      await until(browser, 'the live value at 100 V', async () => (await liveVoltage(browser)) === '100.0 V');
      assert.deepEqual(await readWords(port, 2999, 2), VOLTAGE_100);
      await until(browser, 'Stop scenario offered', () => browser.$(byTestId('scenario-stop')).isExisting());
      await browser.$(byTestId('scenario')).scrollIntoView();
      await screenshot(browser, `scenario-playing-wide-${scheme}.png`);
    });

    it("logs the back end's reason for a file it refuses, naming the step and the field", async () => {
      const file = join(home, 'meter-bad.json');
      writeFileSync(file, JSON.stringify({ steps: [{ at_s: 1, ramp: { point: 'Voltage_L1N', to: 200 } }] }));
      await browser.$(byTestId('scenario-file')).setValue(file);
      const refusal = await until(browser, 'the refusal', async () => (await notes(browser)).find((l) => l.startsWith('error Cannot play meter-bad.json')));
      assert.equal(refusal, 'error Cannot play meter-bad.json: step 1: `ramp.over_s` must be a number of seconds from 0 to 604800');
      await screenshot(browser, `scenario-refused-wide-${scheme}.png`);
    });

    it('narrow: the panel, then Stop scenario lets the point move again', async () => {
      await resizeTo(browser, 420, 760);
      await click(browser, 'narrow-tab-template');
      await until(browser, 'the panel in the Template tab', () => browser.$(byTestId('scenario')).isExisting());
      await browser.$(byTestId('scenario')).scrollIntoView();
      await screenshot(browser, `scenario-narrow-${scheme}.png`);
      await click(browser, 'scenario-stop');
      await until(browser, 'the stop noted', async () => (await notes(browser)).some((l) => l.startsWith('info Scenario meter-set.json stopped')));
      await until(browser, 'the voltage moving again', async () => JSON.stringify(await readWords(port, 2999, 2)) !== JSON.stringify(VOLTAGE_100), 15000);
      assert.equal(await browser.$(byTestId('scenario-stop')).isExisting(), false);
      await resizeTo(browser, 1366, 768);
    });
  });
}
