// The master view in the real window against an independent device (pymodbus on
// loopback): connect, the default blocks' values, formats and sorting, a write through
// the dialog, a device that stops, the narrow layout with a live session, disconnect.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { closeWindow, openWindow, painted } from '../lib/harness.mjs';
import { byTestId, click, openWrite, gone, logLines, resizeTo, setField, tableRows, text, texts, until } from '../lib/page.mjs';
import { startSlave, stopSlave } from '../lib/slave.mjs';

// Known float32 values from 2999 on, big-endian word order, as the default blocks read them.
const VOLTAGES = [230.5, 229.75, 231.25];
const CURRENTS = [142.5, 138.0, -0.5];
const PLAN = {
  holding: [
    ...VOLTAGES.map((value, i) => ({ at: 2999 + 2 * i, type: 'float32', value })),
    ...CURRENTS.map((value, i) => ({ at: 3005 + 2 * i, type: 'float32', value })),
  ],
};
const POLL_MS = 200;
// What the back end answers once the device has gone: it names why.
const LOST_ERROR = 'Read failed: Connection lost: ';
let lostError = '';

const polls = async (browser) => Number((await text(browser, byTestId('status-polls'))).replace(/\D/g, ''));

describe('the master view against a device', () => {
  let slave;
  let driver;
  let browser;

  before(async () => {
    slave = await startSlave(PLAN, 110);
    ({ driver, browser } = await openWindow());
  });

  after(async () => {
    await closeWindow(driver, browser);
    if (slave) await stopSlave(slave);
  });

  it('connects and shows the default blocks with the device values', async () => {
    assert.equal(await text(browser, byTestId('status-state')), 'Disconnected');
    await setField(browser, 'tcp-port', slave.port);
    await setField(browser, 'tcp-pollInterval', POLL_MS);
    await click(browser, 'connect');
    await until(browser, 'values shown', async () => (await tableRows(browser))[0]?.[4] === '230.5');
    assert.deepEqual(await tableRows(browser), [
      ['Voltage_2999', '2999', '0x4366 0x8000', 'float32', '230.5'],
      ['Voltage_3001', '3001', '0x4365 0xC000', 'float32', '229.75'],
      ['Voltage_3003', '3003', '0x4367 0x4000', 'float32', '231.25'],
    ]);
    assert.deepEqual((await logLines(browser)).slice(0, 3), [
      `info Connecting to 127.0.0.1:${slave.port}…`,
      'rx Connected',
      `info Polling 16 values (36 registers) from 6 blocks every ${POLL_MS}ms`,
    ]);
    assert.deepEqual(await texts(browser, `${byTestId('block-tab')}`), [
      'Voltage 2999',
      'Current 3005',
      'Power 3011',
      'Power Quality 3017',
      'Temperature 3025',
      'Energy 3027',
    ]);
    await browser.$$(byTestId('block-tab'))[1].click();
    assert.deepEqual(await tableRows(browser), [
      ['Current_3005', '3005', '0x430E 0x8000', 'float32', '142.5'],
      ['Current_3007', '3007', '0x430A 0x0000', 'float32', '138'],
      ['Current_3009', '3009', '0xBF00 0x0000', 'float32', '-0.5'],
    ]);
    // Registers the device holds as zero read as 0, not as missing.
    await browser.$$(byTestId('block-tab'))[2].click();
    assert.deepEqual((await tableRows(browser)).map((r) => r[4]), ['0', '0', '0']);
  });

  it('shows Connected with the latency and a growing poll count', async () => {
    assert.equal(await text(browser, byTestId('status-state')), 'Connected');
    // The last answer's time on the wire, not the page's round trip.
    assert.match(await text(browser, byTestId('status-latency')), /^\d+ µs$|^\d+\.\d+ ms$/);
    const first = await polls(browser);
    await until(browser, 'more polls', async () => (await polls(browser)) >= first + 3);
    assert.equal(await browser.$(byTestId('status-error')).isExisting(), false);
  });

  it('formats, addresses and sorts the rows at once', async () => {
    await browser.$$(byTestId('block-tab'))[1].click();
    // Hex and bin are the float's own words, as the Hex column shows them.
    const wordsOf = (hex) => hex.split(' ').map((w) => parseInt(w, 16));
    await click(browser, 'format-hex');
    for (const [, , hex, , value] of await tableRows(browser)) assert.equal(value, '0x' + hex.replaceAll('0x', '').replaceAll(' ', ''));
    await click(browser, 'format-bin');
    const [, , hex, , bits] = (await tableRows(browser))[0];
    assert.equal(bits, wordsOf(hex).map((w) => w.toString(2).padStart(16, '0')).join(' '));
    await click(browser, 'format-dec');
    await click(browser, 'address-mode-prefix');
    assert.deepEqual((await tableRows(browser)).map((r) => r[1]), ['43006', '43008', '43010']);
    assert.equal(await browser.execute(() => document.querySelector('th.c-addr').getBoundingClientRect().width), 60);
    await click(browser, 'address-mode-one-based');
    assert.deepEqual((await tableRows(browser)).map((r) => r[1]), ['FC03 3006', 'FC03 3008', 'FC03 3010']);
    await click(browser, 'address-mode-offset');

    await browser.$$(byTestId('block-tab'))[0].click();
    await click(browser, 'sort-value');
    assert.deepEqual((await tableRows(browser)).map((r) => r[0]), ['Voltage_3001', 'Voltage_2999', 'Voltage_3003']);
    assert.equal(await text(browser, byTestId('sort-value')), 'Value ▲');
    await click(browser, 'sort-value');
    assert.deepEqual((await tableRows(browser)).map((r) => r[0]), ['Voltage_3003', 'Voltage_2999', 'Voltage_3001']);
    assert.equal(await text(browser, byTestId('sort-value')), 'Value ▼');
    // Sorting by name puts the rows back in block order here.
    await click(browser, 'sort-name');
    assert.deepEqual((await tableRows(browser)).map((r) => r[0]), ['Voltage_2999', 'Voltage_3001', 'Voltage_3003']);
    assert.equal(await text(browser, byTestId('sort-name')), 'Name ▲');
  });

  it('writes through the dialog to the device, and the next read shows it', async () => {
    await browser.$$(byTestId('block-tab'))[0].click();
    await openWrite(browser, 0);
    const dialog = browser.$(byTestId('write-dialog'));
    await dialog.waitForExist({ timeout: 3000 });
    assert.equal(await text(browser, byTestId('write-target')), 'Voltage_2999');
    assert.equal(await browser.$(byTestId('write-type')).getValue(), 'float32');
    assert.equal(await browser.$(byTestId('write-value')).getValue(), '230.5');
    assert.deepEqual(
      await browser.execute(() => [...document.querySelectorAll('[data-testid=write-type] option')].map((o) => `${o.value}:${o.textContent}`)),
      ['int16:Int16', 'uint16:UInt16', 'int32:Int32', 'uint32:UInt32', 'int64:Int64', 'uint64:UInt64', 'float32:Float32', 'float64:Float64', 'bool:Bool', 'string:String'],
    );
    await setField(browser, 'write-value', '12.5');
    await click(browser, 'write-submit');
    await gone(browser, 'write-dialog', 8000);
    // 12.5 as float32, high word first.
    assert.deepEqual(slave.writes.at(-1), { start: 2999, words: [0x4148, 0x0000] });
    await until(browser, 'the written value read back', async () => (await tableRows(browser))[0][4] === '12.5');
    assert.ok((await logLines(browser)).includes('tx Write 12.5 (float32) to Voltage_2999'));
  });

  it('writes 1 with the Bool button; a value that is no number shows the back end error', async () => {
    await openWrite(browser, 1);
    await browser.$(byTestId('write-dialog')).waitForExist({ timeout: 3000 });
    await browser.$(byTestId('write-type')).selectByAttribute('value', 'bool');
    await click(browser, 'write-true');
    await click(browser, 'write-submit');
    await gone(browser, 'write-dialog', 8000);
    assert.deepEqual(slave.writes.at(-1), { start: 3001, words: [0x3f80, 0x0000] });
    await until(browser, 'the true read back', async () => (await tableRows(browser))[1][4] === '1');

    await openWrite(browser, 2);
    await browser.$(byTestId('write-dialog')).waitForExist({ timeout: 3000 });
    await setField(browser, 'write-value', 'abc');
    await browser.keys('Enter');
    await gone(browser, 'write-dialog', 8000);
    const lines = await logLines(browser);
    const error = lines.find((l) => l.startsWith('error invalid args `value` for command `write_tag`'));
    assert.ok(error, lines.join('\n'));
    assert.match(error, /invalid type: null, expected f64/);
    assert.ok(lines.includes('tx Write abc (float32) to Voltage_3003'));
    // The read after the write succeeded, yet the write's error stays until the next press.
    const seen = await polls(browser);
    await until(browser, 'three more polls', async () => (await polls(browser)) >= seen + 3);
    assert.match(await text(browser, byTestId('status-error')), /^invalid args `value` for command `write_tag`/);
    await click(browser, 'bottom-tab-log');
    await gone(browser, 'status-error');
  });

  it('keeps the session and every choice in the narrow layout and back', async () => {
    await click(browser, 'format-hex');
    await click(browser, 'sort-name'); // the second click on Name: descending
    await browser.$$(byTestId('block-tab'))[1].click();
    await resizeTo(browser, 700);
    assert.equal(await browser.$(byTestId('wide-layout')).isExisting(), false);
    assert.deepEqual(await texts(browser, `${byTestId('narrow-nav')} button`), ['Connect', 'Data', 'Blocks', 'Log']);
    assert.equal(await browser.execute(() => getComputedStyle(document.querySelector('[data-testid=narrow-tab-data]')).textTransform), 'uppercase');
    assert.equal(await browser.$(byTestId('bottom-tabs')).isExisting(), false);
    // Narrow inputs grow to 36 px and the text to 14 px.
    assert.equal(await browser.execute(() => document.querySelector('[data-testid=tcp-host]').getBoundingClientRect().height >= 36), true);
    assert.equal(await browser.execute(() => getComputedStyle(document.querySelector('.app')).fontSize), '14px');
    assert.equal(await browser.$(byTestId('tcp-port')).getValue(), String(slave.port));
    assert.equal(await browser.$(byTestId('disconnect')).isExisting(), true);

    await click(browser, 'narrow-tab-data');
    const rows = await tableRows(browser);
    assert.deepEqual(rows.map((r) => r[0]), ['Current_3009', 'Current_3007', 'Current_3005']);
    assert.equal(rows[2][4], '0x430E8000'); // 142.5 as float32: its words, not 142
    const before = await polls(browser);
    await until(browser, 'polling goes on', async () => (await polls(browser)) > before);

    await click(browser, 'narrow-tab-blocks');
    assert.equal((await browser.$$(byTestId('block-row'))).length, 6);
    await click(browser, 'narrow-tab-log');
    assert.ok((await logLines(browser)).includes('rx Connected'));

    await resizeTo(browser, 960);
    assert.equal(await browser.$(byTestId('narrow-layout')).isExisting(), false);
    assert.equal(await text(browser, byTestId('sort-name')), 'Name ▼');
    assert.equal((await tableRows(browser))[2][4], '0x430E8000');
    await click(browser, 'format-dec');
    await click(browser, 'sort-name');
    await browser.$$(byTestId('block-tab'))[0].click();
  });

  it('names the failure of a device that stops, shows the connection lost, keeps the values marked stale', async () => {
    const errorsBefore = (await logLines(browser)).filter((l) => l.startsWith('error')).length;
    await stopSlave(slave);
    // A read of a silent device may wait out the back end's 5 s limit first. The read that
    // hit the closed connection names its request; the ones after it the lost connection.
    await until(browser, 'the read error', async () => (await text(browser, byTestId('status-error'))).startsWith(LOST_ERROR), 15000);
    assert.match(await text(browser, byTestId('status-state')), /^Connection lost — retrying/);
    lostError = await text(browser, byTestId('status-error'));
    // Two polls end meanwhile (a poll that ends moves when the last poll ended and leaves
    // the link as it was; the loss itself moves both): neither counts.
    const stalled = await polls(browser);
    await browser.execute(() => {
      const { store } = window.__quorvikAutomation;
      let last = store.get().session;
      window.__pollsEnded = 0;
      window.__stopCountingPolls = store.subscribe((s) => {
        if (s.session.polledAt !== last.polledAt && s.session.link === last.link) window.__pollsEnded++;
        last = s.session;
      });
    });
    await until(browser, 'two polls ended', () => browser.execute(() => window.__pollsEnded >= 2), 15000);
    await browser.execute(() => window.__stopCountingPolls());
    assert.equal(await polls(browser), stalled);
    // One line for the failed read, one for the loss; the reads failing while it is lost
    // add none (the reconnect tries have their own).
    const errors = (await logLines(browser)).filter((l) => l.startsWith('error')).slice(errorsBefore);
    assert.ok(errors.filter((l) => l.startsWith('error Read failed: ')).length <= 1, errors.join('\n'));
    assert.ok(errors.some((l) => l.startsWith('error Connection lost: ')), errors.join('\n'));
    assert.ok(errors.every((l) => /^error (Read failed: |Connection lost: |Reconnect attempt \d+ failed: )/.test(l)), errors.join('\n'));
    assert.deepEqual((await tableRows(browser)).map((r) => r[4]), ['12.5', '1', '231.25']);
    const stale = await browser.execute(() => [...document.querySelectorAll('[data-testid="tag-row"]')].map((tr) => tr.dataset.stale === 'true'));
    assert.deepEqual(stale, [true, true, true]);
    await painted(browser);
  });

  it('disconnects: the table empties, the status bar says so and keeps the error', async () => {
    await click(browser, 'disconnect');
    // The back end lets a read that is still waiting on the silent device finish first.
    await until(browser, 'disconnected', async () => (await text(browser, byTestId('status-state'))) === 'Disconnected', 15000);
    assert.equal((await logLines(browser)).at(-1), 'info Disconnected');
    await until(browser, 'values cleared', async () => (await tableRows(browser)).every((r) => r[4] === '—' && r[2] === '---'));
    assert.equal(await text(browser, byTestId('status-error')), lostError);
    assert.equal(await browser.$(byTestId('status-polls')).isExisting(), false);
    assert.equal(await browser.$(byTestId('connect')).isExisting(), true);
  });
});
