// The master's serial form in the real window, against independent devices on
// pseudo-terminals linked under /dev as the system's USB serial ports would be: pymodbus's
// RTU slave (connect, polled values, a write, disconnect), and a device that answers at
// one baud rate only (auto-detect). Linking under /dev needs root; without it the suite
// skips and says why.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFile } from 'node:child_process';
import { closeWindow, openWindow, screenshot, withTimeout } from '../lib/harness.mjs';
import { byTestId, click, openWrite, gone, logLines, setField, tableRows, text, until } from '../lib/page.mjs';
import { serialLinkRefusal, startBaudPeer, startRtuSlave, stopDevice } from '../lib/serial.mjs';

const VOLTAGES = [230.5, 229.75, 231.25];
const UNIT = 7;
const BAUD = 19200;
const PLAN = {
  unit: UNIT,
  baud: BAUD,
  holding: VOLTAGES.map((value, i) => ({ at: 2999 + 2 * i, type: 'float32', value })),
};
// The auto-detect device answers only at this rate, which is not the first one tried.
const DETECT_BAUD = 19200;
const DETECT_UNIT = 3;

const polls = async (browser) => Number((await text(browser, byTestId('status-polls'))).replace(/\D/g, ''));
const select = (browser, testId, value) => browser.$(byTestId(testId)).selectByAttribute('value', String(value));
const portOptions = (browser) =>
  browser.execute(() => [...document.querySelectorAll('[data-testid=rtu-port] option')].map((o) => o.value));

// The baud rate a terminal is set to, read back by the system (a second open of the
// terminal side changes nothing on it).
function lineBaud(terminal) {
  const script = [
    'import os, sys, termios',
    'fd = os.open(sys.argv[1], os.O_RDONLY | os.O_NOCTTY | os.O_NONBLOCK)',
    'speed = termios.tcgetattr(fd)[5]',
    'print(next((b for b in (9600, 19200, 115200) if getattr(termios, "B%d" % b) == speed), 0))',
  ].join('\n');
  return withTimeout(
    new Promise((resolve, reject) =>
      execFile('/usr/bin/python3', ['-c', script, terminal], (err, out) => (err ? reject(err) : resolve(Number(out))))),
    5000,
    'reading the line settings',
  );
}

const refusal = serialLinkRefusal();

describe('the serial form against devices on linked ports', { skip: refusal ?? false }, () => {
  let rtu;
  let peer;
  let driver;
  let browser;

  before(async () => {
    // Both links exist before the window opens: the form fetches the list when it shows.
    rtu = await startRtuSlave(PLAN, 110);
    peer = await startBaudPeer(DETECT_BAUD, DETECT_UNIT, 110);
    ({ driver, browser } = await openWindow());
  });

  after(async () => {
    try {
      await closeWindow(driver, browser);
    } finally {
      await stopDevice(rtu);
      await stopDevice(peer);
    }
  });

  it('lists the linked ports when the RTU form is shown', async () => {
    await click(browser, 'transport-rtu');
    await browser.$(byTestId('serial-form')).waitForExist({ timeout: 3000 });
    const options = await until(browser, 'both linked ports listed', async () => {
      const o = await portOptions(browser);
      return o.includes(rtu.port) && o.includes(peer.port) && o;
    });
    assert.equal(options[0], '');
    assert.equal(await text(browser, `${byTestId('rtu-port')} option`), 'Select port…');
    assert.equal(await browser.$(byTestId('rtu-auto')).isEnabled(), false);
  });

  it('connects over RTU, polls the device values, writes one, and disconnects', async () => {
    await select(browser, 'rtu-port', rtu.port);
    await select(browser, 'rtu-baud', BAUD);
    await select(browser, 'rtu-data', 8);
    await select(browser, 'rtu-stop', 1);
    await select(browser, 'rtu-parity', 'none');
    await setField(browser, 'rtu-unit', UNIT);
    await screenshot(browser, 'page-serial-form.png');

    await click(browser, 'rtu-connect');
    await until(browser, 'values from the device', async () => (await tableRows(browser))[0]?.[4] === '230.5');
    assert.deepEqual(await tableRows(browser), [
      ['Voltage_2999', '2999', '0x4366 0x8000', 'float32', '230.5'],
      ['Voltage_3001', '3001', '0x4365 0xC000', 'float32', '229.75'],
      ['Voltage_3003', '3003', '0x4367 0x4000', 'float32', '231.25'],
    ]);
    assert.equal(await text(browser, byTestId('status-state')), 'Connected');
    assert.deepEqual((await logLines(browser)).slice(0, 3), [
      `info Connecting RTU ${rtu.port} @ ${BAUD} baud…`,
      'rx RTU connected',
      'info Polling 16 values (36 registers) from 6 blocks via RTU',
    ]);
    // The session set the line to the form's rate.
    assert.equal(await lineBaud(rtu.target), BAUD);
    // The form is locked while connected.
    for (const id of ['rtu-port', 'rtu-baud', 'rtu-data', 'rtu-stop', 'rtu-parity', 'rtu-unit', 'rtu-auto']) {
      assert.equal(await browser.$(byTestId(id)).isEnabled(), false, id);
    }
    const first = await polls(browser);
    await until(browser, 'polling goes on', async () => (await polls(browser)) >= first + 2);
    await screenshot(browser, 'page-serial-connected.png');

    await openWrite(browser, 0);
    await browser.$(byTestId('write-dialog')).waitForExist({ timeout: 3000 });
    await setField(browser, 'write-value', '12.5');
    await click(browser, 'write-submit');
    await gone(browser, 'write-dialog', 8000);
    assert.deepEqual(rtu.writes.at(-1), { start: 2999, words: [0x4148, 0x0000] });
    await until(browser, 'the written value read back', async () => (await tableRows(browser))[0][4] === '12.5');

    await click(browser, 'rtu-disconnect');
    await until(browser, 'Disconnected', async () => (await text(browser, byTestId('status-state'))) === 'Disconnected');
    await browser.$(byTestId('rtu-connect')).waitForExist({ timeout: 3000 });
    assert.equal(await browser.$(byTestId('rtu-port')).isEnabled(), true);
  });

  it('auto-detects the one rate a device answers at and sets the form to it', async () => {
    // Detection needs the form unlocked, whatever the test before left.
    if (await browser.$(byTestId('rtu-disconnect')).isExisting()) await click(browser, 'rtu-disconnect');
    await browser.$(byTestId('rtu-connect')).waitForExist({ timeout: 5000 });
    await select(browser, 'rtu-port', peer.port);
    await select(browser, 'rtu-baud', 1200);
    await select(browser, 'rtu-parity', 'odd');
    await setField(browser, 'rtu-unit', DETECT_UNIT);
    await click(browser, 'rtu-auto');
    await until(
      browser,
      'the detected setting',
      async () => (await logLines(browser)).find((l) => l.startsWith('rx Detected')) ?? false,
      20000,
    );
    const lines = await logLines(browser);
    assert.ok(lines.includes(`info Auto-detecting RTU on ${peer.port}...`), lines.join('\n'));
    assert.ok(lines.includes(`rx Detected: ${DETECT_BAUD} baud, none parity, 1 stop`), lines.join('\n'));
    assert.equal(await browser.$(byTestId('rtu-baud')).getValue(), String(DETECT_BAUD));
    assert.equal(await browser.$(byTestId('rtu-parity')).getValue(), 'none');
    assert.equal(await browser.$(byTestId('rtu-stop')).getValue(), '1');
    assert.equal(await browser.$(byTestId('rtu-data')).getValue(), '8');
    assert.equal(await text(browser, byTestId('rtu-auto')), 'Auto');
    // It searched: other rates came first, and it stopped at the one that answered.
    assert.ok(peer.tries.length >= 2 && peer.tries.some((b) => b !== DETECT_BAUD), JSON.stringify(peer.tries));
    assert.equal(peer.tries.at(-1), DETECT_BAUD);
  });
});
