// The simulator's bench controls in the real window: the time scale and the day cycle sent
// with Play, the inverter's power limit written by mbpoll and kept, an out-of-range power
// factor refused with exception 03 to pymodbus and named in the log, random values over
// a range of input registers and holding registers counted up at every tick, seen by
// outside masters. Screenshots: bench-{wide,narrow}-{light,dark}.png.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { closeWindow, freePort, openWindow, screenshot, themedEnv } from '../lib/harness.mjs';
import { mbpoll, mbpollWrite, runMaster } from '../lib/master.mjs';
import { byTestId, click, logHas, resizeTo, setField, storedLog, text, until } from '../lib/page.mjs';

// The inverter's setpoints, 0-based: Power_Limit at 30815, PF_Setpoint at 30817.
const POWER_LIMIT = 30815;
const PF_SETPOINT = 30817;
const AC_POWER = 30791;
const AC_VOLTAGE_L1 = 30779;
const notes = (browser) => storedLog(browser, { skip: ['rx'] });
const f32 = (words) => new DataView(new Uint16Array([words[1], words[0]]).buffer).getFloat32(0, true);
const readWords = async (port, at, count) => (await runMaster(port, [{ op: 'read', at, count }]))[0].registers;

/** Returns once the simulation has ticked n more times: its AC voltage moves at every tick. */
async function ticksPass(browser, port, n) {
  let last = JSON.stringify(await readWords(port, AC_VOLTAGE_L1, 2));
  let seen = 0;
  await until(
    browser,
    `${n} more ticks`,
    async () => {
      const now = JSON.stringify(await readWords(port, AC_VOLTAGE_L1, 2));
      if (now !== last) seen += 1;
      last = now;
      return seen >= n;
    },
    10000,
  );
}

for (const appearance of ['light', 'dark']) {
  describe(`the simulator's bench controls, ${appearance}`, () => {
    let driver;
    let browser;
    let port;
    const shot = (layout) => screenshot(browser, `bench-${layout}-${appearance}.png`);

    before(async () => {
      port = await freePort();
      ({ driver, browser } = await openWindow(themedEnv(appearance === 'dark')));
      await click(browser, 'mode-slave');
      await until(browser, 'the template panel', () => browser.$(byTestId('template-select')).isExisting());
      await setField(browser, 'slave-port', port);
      await click(browser, 'slave-start');
      await until(browser, 'the server started', async () => (await notes(browser)).some((l) => l.startsWith('info Slave TCP server started')));
    });

    after(() => closeWindow(driver, browser));

    it('plays the inverter a simulated minute each second with the sun rising and setting', async () => {
      await browser.$(byTestId('template-select')).selectByAttribute('value', 'sma-inverter');
      await until(browser, 'Play offered', async () => (await text(browser, byTestId('sim-play'))) === '▶ Play');
      await browser.$(byTestId('sim-time-scale')).selectByAttribute('value', '60');
      await click(browser, 'sim-day-cycle');
      await click(browser, 'sim-play');
      await logHas(browser, 'info Simulation started (1000ms tick, time ×60, day cycle)');
      assert.equal(await browser.$(byTestId('sim-time-scale')).isEnabled(), false, 'fixed while playing');
    });

    it('keeps the power limit mbpoll writes and refuses an out-of-range power factor with exception 03', async () => {
      const written = await mbpollWrite(port, 4, POWER_LIMIT, [0x41f0, 0]); // 30.0
      assert.equal(written.code, 0, JSON.stringify(written));
      await logHas(browser, `rx Write holding registers ${POWER_LIMIT}..${POWER_LIMIT + 1}`);
      const [refused] = await runMaster(port, [{ op: 'write', at: PF_SETPOINT, words: [0x3f00, 0] }]); // 0.5
      assert.equal(refused.exception, 3, JSON.stringify(refused));
      await logHas(browser, `rx Write refused (out of the setpoint's range): holding registers ${PF_SETPOINT}..${PF_SETPOINT + 1}`);
      // The limit acts from the next tick on (the simulated clock starts at noon: the sun is high).
      await until(browser, 'the AC power capped at 30 % of 60 kW', async () => f32(await readWords(port, AC_POWER, 2)) <= 18000.5);
      await ticksPass(browser, port, 2);
      assert.deepEqual(await mbpoll(port, 4, POWER_LIMIT, 2), [0x41f0, 0], 'the setpoint holds what mbpoll wrote');
      assert.ok(f32(await readWords(port, AC_POWER, 2)) > 10000, 'the sun is still up');
    });

    it('randomises input registers 0..9 with a seed and counts holding registers 0..1 up at every tick', async () => {
      await browser.$(byTestId('bulk-area')).selectByAttribute('value', 'input');
      await setField(browser, 'bulk-first', '0');
      await setField(browser, 'bulk-last', '9');
      await setField(browser, 'bulk-seed', '5');
      await click(browser, 'bulk-randomise');
      await logHas(browser, 'info Randomised input registers 0..9 with seed 5 (10 values)');
      const inputs = await mbpoll(port, 3, 0, 11);
      assert.equal(inputs.length, 11);
      assert.ok(inputs.slice(0, 10).some((v) => v !== 0), JSON.stringify(inputs));
      assert.equal(inputs[10], 0, 'the register after the range is left alone');

      await browser.$(byTestId('bulk-area')).selectByAttribute('value', 'holding');
      await setField(browser, 'bulk-last', '1');
      await click(browser, 'bulk-count-up');
      await logHas(browser, 'info Holding registers 0..1 count up by 1 at every tick');
      assert.equal(await text(browser, byTestId('bulk-counting')), '1 range counts upStop counting');
      const [first] = await mbpoll(port, 4, 0, 1);
      await until(browser, 'holding register 0 counting up', async () => (await mbpoll(port, 4, 0, 1))[0] >= first + 2, 10000);
      const [a, b] = await mbpoll(port, 4, 0, 2);
      assert.equal(a, b);

      // A range past the table is said in the log and sends nothing.
      await setField(browser, 'bulk-last', '70000');
      await click(browser, 'bulk-randomise');
      await logHas(browser, 'error Randomise failed: Last "70000" is not an offset 0–65535');
      await setField(browser, 'bulk-last', '1');
      // The setpoints are marked in the decoded table, at its end.
      const marked = await browser.execute(() =>
        [...document.querySelectorAll('[data-testid="decoded-row"]')]
          .filter((tr) => tr.querySelector('[data-testid="decoded-setpoint"]'))
          .map((tr) => tr.cells[0].title),
      );
      assert.deepEqual(marked, [
        'Power_Limit. Setpoint: masters may write 0 to 100 %; other values get exception 03',
        'PF_Setpoint. Setpoint: masters may write 0.8 to 1; other values get exception 03',
      ]);
      await browser.execute(() => [...document.querySelectorAll('[data-testid="decoded-row"]')].at(-1).scrollIntoView({ block: 'nearest' }));
      await shot('wide');
    });

    it('shows the controls in the narrow Template tab, and Stop counting ends the counting', async () => {
      await resizeTo(browser, 420, 760);
      await click(browser, 'narrow-tab-template');
      await until(browser, 'the bulk values in the narrow tab', () => browser.$(byTestId('bulk-randomise')).isDisplayed());
      await shot('narrow');
      await click(browser, 'bulk-stop-counting');
      await until(browser, 'counting ended', async () => !(await browser.$(byTestId('bulk-counting')).isExisting()));
      const [held] = await mbpoll(port, 4, 0, 1);
      await ticksPass(browser, port, 2);
      assert.ok((await mbpoll(port, 4, 0, 1))[0] <= held + 1, 'at most the tick under way counts');
      await resizeTo(browser, 960, 640);
    });
  });
}
