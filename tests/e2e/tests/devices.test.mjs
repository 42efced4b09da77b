// Several devices in one window, against independent peers: two pymodbus TCP devices
// (127.0.0.1 and 127.0.0.5) and pymodbus's RTU slave on a pseudo-terminal pair (socat)
// linked as /dev/ttyUSB<n>, all read at once; the Watch view with tags of all three, a
// trend of two; one device stopped while the others read on, and back; the capture of all
// three read by tshark; the device list's rename and state; a workspace of the three saved, then
// opened in a new window (the dark one) and connected again. The serial device needs root
// for the link, as the serial suite does; without it the suite skips.
// Screenshots: devices-{watch,trend}-wide-{light,dark}.png, devices-{list,watch}-narrow-{light,dark}.png,
// devices-lost-wide-light.png (one device lost, counting down, the others reading).
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { answerChooser, closeWindow, openWindow, screenshot, themedEnv } from '../lib/harness.mjs';
import { byTestId, click, resizeTo, setField, tableRows, text, texts, until } from '../lib/page.mjs';
import { serialLinkRefusal, startRtuSlave, stopDevice } from '../lib/serial.mjs';
import { startSlave, stopSlave } from '../lib/slave.mjs';

const FIRST = { holding: [{ at: 2999, type: 'float32', value: 111.5 }] };
const SECOND = { holding: [{ at: 2999, type: 'float32', value: 222.5 }] };
const UNIT = 7;
const BAUD = 19200;
const LINE = { unit: UNIT, baud: BAUD, holding: [{ at: 2999, type: 'float32', value: 333.5 }] };
const OTHER_HOST = '127.0.0.5';

const item = (id) => `${byTestId('device-item')}[data-device="${id}"]`;
const selectDevice = async (browser, id) => {
  await browser.$(`${item(id)} ${byTestId('device-name')}`).click();
  await until(browser, `${id} selected`, () => browser.execute((sel) => document.querySelector(sel)?.getAttribute('aria-selected') === 'true', item(id)));
};
const states = (browser) => texts(browser, byTestId('device-state'));
const firstValue = async (browser) => (await tableRows(browser))[0]?.[4];
const watchRows = (browser) =>
  browser.execute(() => [...document.querySelectorAll('[data-testid=watch-row]')].map((tr) => [...tr.querySelectorAll('td')].slice(0, 5).map((td) => td.textContent)));
const pinFirstRow = (browser) => browser.execute(() => document.querySelector('[data-testid=tag-row] [data-testid=watch-pin]').click());
const trendFirstRow = (browser) => browser.execute(() => document.querySelector('[data-testid=tag-row] [data-testid=trend-toggle]').click());
const pick = (browser, testId, value) => browser.$(byTestId(testId)).selectByAttribute('value', String(value));

async function connectTcp(browser, host, port, value) {
  await setField(browser, 'tcp-host', host);
  await setField(browser, 'tcp-port', port);
  await click(browser, 'connect');
  await until(browser, `${value} read`, async () => (await firstValue(browser)) === value);
}

async function connectLine(browser, port) {
  await click(browser, 'transport-rtu');
  await until(browser, 'the line listed', () => browser.execute((p) => [...document.querySelectorAll('[data-testid=rtu-port] option')].some((o) => o.value === p), port));
  await pick(browser, 'rtu-port', port);
  await pick(browser, 'rtu-baud', BAUD);
  await setField(browser, 'rtu-unit', UNIT);
  await click(browser, 'rtu-connect');
  await until(browser, '333.5 read over the line', async () => (await firstValue(browser)) === '333.5', 15000);
}

/** Every device reads on: each one's Watch age stays small while the others poll too. */
async function allReading(browser, values) {
  await click(browser, 'bottom-tab-watch');
  await until(browser, 'every pinned tag fresh', async () => {
    const rows = await watchRows(browser);
    return rows.length === values.length && rows.every((r, i) => r[2] === values[i] && /^[0-2] s$/.test(r[4])) && rows;
  }, 10000);
}

const polls = async (browser) => Number(((await text(browser, byTestId('status-polls'))) ?? '').replace(/\D/g, ''));
// The wide screenshots show the device list at the top of the left panel.
const listInView = (browser) => browser.execute(() => document.querySelector('[data-testid=device-list]')?.scrollIntoView({ block: 'start' }));

const refusal = serialLinkRefusal();

describe('three devices in one window', { skip: refusal ?? false }, () => {
  let first;
  let second;
  let line;
  let driver;
  let browser;
  let file;
  let home;

  before(async () => {
    first = await startSlave(FIRST, 170);
    second = await startSlave(SECOND, 170, 0, OTHER_HOST);
    line = await startRtuSlave(LINE, 170);
  });

  after(async () => {
    await closeWindow(driver, browser);
    await stopSlave(first);
    await stopSlave(second);
    await stopDevice(line);
  });

  it('reads two TCP devices and a unit on a serial line at once, watched and trended together', async () => {
    const env = themedEnv(false);
    home = env.HOME;
    file = join(home, 'site.json');
    ({ driver, browser } = await openWindow(env));
    await connectTcp(browser, '127.0.0.1', first.port, '111.5');
    await pinFirstRow(browser);
    await trendFirstRow(browser);

    await click(browser, 'device-add');
    await until(browser, 'a second device', async () => (await states(browser)).length === 2);
    await connectTcp(browser, OTHER_HOST, second.port, '222.5');
    await pinFirstRow(browser);
    await trendFirstRow(browser);
    // Renamed in the list: the name is what every view and the title show.
    await browser.$(`${item('dev2')} ${byTestId('device-rename')}`).click();
    // The field opens with the old name selected: typing replaces it.
    await until(browser, 'the name field focused', () => browser.execute(() => document.activeElement?.dataset.testid === 'device-rename-input'));
    await browser.keys([...'Meter', '\uE007']);
    await until(browser, 'the new name', async () => (await texts(browser, byTestId('device-name'))).includes('Meter'));
    await until(browser, 'the title names the selected device', async () => (await browser.getTitle()).includes('Meter'));

    await click(browser, 'device-add');
    await until(browser, 'a third device', async () => (await states(browser)).length === 3);
    await connectLine(browser, line.port);
    await pinFirstRow(browser);
    assert.deepEqual(await states(browser), ['Connected', 'Connected', 'Connected']);
    assert.equal(await text(browser, byTestId('status-device-name')), 'Device 3');
    const before = await polls(browser);
    await until(browser, 'the serial device polled on', async () => (await polls(browser)) >= before + 2);

    await allReading(browser, ['111.5', '222.5', '333.5']);
    assert.deepEqual((await watchRows(browser)).map((r) => r.slice(0, 3)), [
      ['Device 1', 'Voltage_2999', '111.5'],
      ['Meter', 'Voltage_2999', '222.5'],
      ['Device 3', 'Voltage_2999', '333.5'],
    ]);
    await listInView(browser);
    await screenshot(browser, 'devices-watch-wide-light.png');
    await click(browser, 'bottom-tab-trend');
    await until(browser, 'two series in the legend', async () => {
      const legend = await browser.execute(() => document.querySelector('[data-testid=bottom-view-trend]')?.textContent ?? '');
      return legend.includes('Device 1 · Voltage_2999') && legend.includes('Meter · Voltage_2999');
    });
    await screenshot(browser, 'devices-trend-wide-light.png');

    // The capture writes each device with its own address and port: tshark reads all three as Modbus/TCP.
    await click(browser, 'bottom-tab-traffic');
    // The export goes through the save dialog, which the test build answers.
    const capture = join(home, 'devices.pcapng');
    await answerChooser(browser, capture);
    await click(browser, 'traffic-export-pcapng');
    await until(browser, 'the capture saved', async () => (await text(browser, byTestId('traffic-notice'))) === 'Saved to ~/devices.pcapng');
    const fields = execFileSync(
      'tshark',
      ['-o', `mbtcp.tcp.port:${first.port}`, '-d', `tcp.port==${second.port},mbtcp`, '-r', capture, '-T', 'fields', '-e', 'frame.protocols', '-e', 'ip.dst', '-e', 'tcp.dstport'],
      { encoding: 'utf8', timeout: 30000 },
    );
    const packets = fields.trim().split('\n').map((l) => l.split('\t'));
    assert.ok(packets.every(([protocols]) => /mbtcp:modbus$/.test(protocols)), JSON.stringify(packets.slice(0, 5)));
    const requestsTo = new Set(packets.map(([, ip, port]) => `${ip}:${port}`));
    for (const end of [`127.0.0.1:${first.port}`, `${OTHER_HOST}:${second.port}`, '127.0.0.2:502']) assert.ok(requestsTo.has(end), `${end} in ${[...requestsTo]}`);

    // One device lost: its line counts down to the next try, the others read on; back once it is.
    await stopSlave(second);
    await until(browser, 'the meter lost', async () => /^Lost/.test((await states(browser))[1]), 15000);
    await click(browser, 'bottom-tab-watch');
    await until(browser, 'the others fresh while the meter is not', async () => {
      const stale = await browser.execute(() => [...document.querySelectorAll('[data-testid=watch-row]')].map((tr) => tr.dataset.stale === 'true'));
      const ages = (await watchRows(browser)).map((r) => r[4]);
      return stale.join() === 'false,true,false' && /^[0-2] s$/.test(ages[0]) && /^[0-2] s$/.test(ages[2]) && [stale, ages];
    }, 10000);
    await listInView(browser);
    await screenshot(browser, 'devices-lost-wide-light.png');
    second = await startSlave(SECOND, 150, second.port, OTHER_HOST);
    await until(browser, 'the meter back', async () => (await states(browser))[1] === 'Connected', 20000);
    await allReading(browser, ['111.5', '222.5', '333.5']);

    // One device's polling off: it reads nothing more, the others go on.
    await browser.$(`${item('dev2')} ${byTestId('device-enabled')}`).click();
    await until(browser, 'polling off shown', async () => (await states(browser))[1] === 'Polling off');

    await resizeTo(browser, 600, 800);
    await click(browser, 'narrow-tab-connect');
    await screenshot(browser, 'devices-list-narrow-light.png');
    await click(browser, 'narrow-tab-log');
    await click(browser, 'bottom-tab-watch');
    await screenshot(browser, 'devices-watch-narrow-light.png');
    await browser.$(`${byTestId('narrow-tab-connect')}`).click();
    await browser.$(`${item('dev2')} ${byTestId('device-enabled')}`).click();
    await resizeTo(browser, 1280, 800);
  });

  it('saves the three devices in a workspace, and a new window opens and connects them again', async () => {
    await answerChooser(browser, file);
    await click(browser, 'workspace-save');
    await until(browser, 'the file written', () => {
      try {
        return JSON.parse(readFileSync(file, 'utf8')).devices?.length === 3;
      } catch {
        return false;
      }
    });
    const saved = JSON.parse(readFileSync(file, 'utf8'));
    assert.equal(saved.version, 3);
    assert.deepEqual(saved.devices.map((d) => [d.id, d.name, d.connection.transport]), [
      ['default', 'Device 1', 'tcp'],
      ['dev2', 'Meter', 'tcp'],
      ['dev3', 'Device 3', 'rtu'],
    ]);
    assert.equal(saved.devices[1].connection.tcp.port, second.port);
    assert.equal(saved.devices[2].connection.rtu.port, line.port);
    // The line is free for the new window only once this one is gone.
    await closeWindow(driver, browser);
    driver = browser = undefined;

    ({ driver, browser } = await openWindow(themedEnv(true)));
    await answerChooser(browser, file);
    await click(browser, 'workspace-open');
    await until(browser, 'three devices opened', async () => (await texts(browser, byTestId('device-name'))).join(',') === 'Device 1,Meter,Device 3');
    for (const [id, value] of [['default', '111.5'], ['dev2', '222.5'], ['dev3', '333.5']]) {
      await selectDevice(browser, id);
      const rtu = id === 'dev3';
      await click(browser, rtu ? 'rtu-connect' : 'connect');
      await until(browser, `${value} read again`, async () => (await firstValue(browser)) === value, 15000);
      if (!rtu) await trendFirstRow(browser);
    }
    await allReading(browser, ['111.5', '222.5', '333.5']);
    await listInView(browser);
    await screenshot(browser, 'devices-watch-wide-dark.png');
    await click(browser, 'bottom-tab-trend');
    await screenshot(browser, 'devices-trend-wide-dark.png');
    await resizeTo(browser, 600, 800);
    await click(browser, 'narrow-tab-connect');
    await screenshot(browser, 'devices-list-narrow-dark.png');
    await click(browser, 'narrow-tab-log');
    await click(browser, 'bottom-tab-watch');
    await screenshot(browser, 'devices-watch-narrow-dark.png');
  });
});
