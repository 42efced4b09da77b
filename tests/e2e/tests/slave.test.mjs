// The slave view in the real window against an independent master (pymodbus on
// loopback): start through the form, a master's write logged as a change and by the
// server, edits in the table committed and read back by the master, paging, both
// layouts, stop; then
// the serial form, with pymodbus's RTU master on the other end of a pseudo-terminal pair.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { closeWindow, freePort, openWindow, screenshot } from '../lib/harness.mjs';
import { byTestId, click, logHas, logLines, resizeTo, setField, text, texts, until } from '../lib/page.mjs';
import { runMaster, runRtuMaster } from '../lib/master.mjs';
import { serialLinkRefusal, startSerialLine, stopDevice } from '../lib/serial.mjs';

const REFRESH_MS = 200;
const field = (address) => `${byTestId('slave-reg-field')}[data-address="${address}"]`;

const rowCells = (browser) =>
  browser.execute(() =>
    [...document.querySelectorAll('[data-testid="slave-row"]')].map((tr) => [
      tr.cells[0].textContent,
      tr.cells[1].textContent,
      tr.querySelector('input').value,
    ]),
  );

/** Focuses a register's field, selects its text and types `keys` one by one. */
async function typeInto(browser, address, keys) {
  await browser.$(field(address)).click();
  await browser.execute((sel) => document.querySelector(sel).select(), field(address));
  // One action per key: WebKit's driver drops a repeated key within one action chain.
  for (const key of keys) await browser.keys([key]);
}

describe('the slave view against an external master', () => {
  let driver;
  let browser;
  let port;

  before(async () => {
    port = await freePort();
    ({ driver, browser } = await openWindow());
  });

  after(() => closeWindow(driver, browser));

  it('starts the server on the form port and shows the first page of registers', async () => {
    await click(browser, 'mode-slave');
    // The slave's views load after the first paint; a switch right after it waits for them.
    await until(browser, 'the slave data view', async () => (await text(browser, byTestId('slave-data'))) !== undefined);
    assert.equal(await text(browser, byTestId('slave-data')), 'Configure and start the slave server to view registers');
    await setField(browser, 'slave-port', port);
    await setField(browser, 'slave-refresh', REFRESH_MS);
    await click(browser, 'slave-start');
    await logHas(browser, `info Slave TCP server started on 0.0.0.0:${port} (reachable from the network; 100 registers)`);
    assert.equal(await text(browser, byTestId('slave-range')), 'Registers 0-49 of 100');
    assert.equal(await text(browser, byTestId('slave-page')), '1 / 2');
    assert.equal(await text(browser, byTestId('slave-count-heading')), 'Registers (100)');
    assert.equal(await text(browser, byTestId('status-state')), `Listening on 0.0.0.0:${port}`);
    assert.equal(await text(browser, byTestId('status-reach')), 'network');
    assert.equal(await text(browser, byTestId('slave-listening')), `Listening on 0.0.0.0:${port}, reachable from the network`);
    assert.equal(await text(browser, byTestId('mode-slave')), 'Slave ●');
    const rows = await rowCells(browser);
    assert.equal(rows.length, 50);
    assert.deepEqual(rows[0], ['0', '0x0000', '0']);
    // Only the refresh interval can change while the server runs.
    const disabled = await browser.execute(() =>
      Object.fromEntries([...document.querySelectorAll('[data-testid=slave-tcp] input')].map((i) => [i.dataset.testid, i.disabled])),
    );
    assert.deepEqual(disabled, {
      'slave-port': true,
      'slave-unit': true,
      'slave-any-unit': true,
      'slave-allowed': true,
      'slave-read-only': true,
      'slave-count': true,
      'slave-refresh': false,
    });
    assert.equal(await browser.$(byTestId('slave-bind')).isEnabled(), false);
  });

  it("logs a master's write as the server's line and as a changed register", async () => {
    // The first refresh after a start only takes the snapshot that later ones compare
    // with; a first write seen in the table means that one has been.
    await runMaster(port, [{ op: 'write1', at: 4, value: 1 }]);
    await until(browser, 'register 4 in the table', async () => (await rowCells(browser))[4][2] === '1');
    const [result] = await runMaster(port, [{ op: 'write1', at: 5, value: 1234 }]);
    assert.equal(result.fc, 6, JSON.stringify(result));
    await logHas(browser, 'rx Reg 5 changed: 0 -> 1234 (0x04D2)');
    assert.ok((await logLines(browser)).includes('rx Write holding register 5 = 1234'));
    assert.deepEqual((await rowCells(browser))[5], ['5', '0x04D2', '1234']);
  });

  it('writes an edited register when it is committed, never per keystroke; the master reads it back', async () => {
    // Typed fast and committed with Enter: one write, of the whole number.
    await typeInto(browser, 7, '28101');
    await typeInto(browser, 7, ['Enter']);
    await logHas(browser, 'tx Local write reg 7 = 28101 (0x6DC5)');
    // Typed, then left for another field: written as the field is left, and only then.
    await typeInto(browser, 8, '70000');
    assert.equal((await logLines(browser)).some((l) => l.startsWith('tx Local write reg 8')), false);
    // The fifth digit of 70000 is past 65535: ignored, the field keeps 7000.
    assert.equal(await browser.execute((sel) => document.querySelector(sel).value, field(8)), '7000');
    await browser.$(field(0)).click();
    await logHas(browser, 'tx Local write reg 8 = 7000 (0x1B58)');
    const local = (await logLines(browser)).filter((l) => /^tx Local write reg [78] /.test(l));
    assert.deepEqual(local, ['tx Local write reg 7 = 28101 (0x6DC5)', 'tx Local write reg 8 = 7000 (0x1B58)']);
    const [read] = await runMaster(port, [{ op: 'read', at: 5, count: 4 }]);
    assert.deepEqual(read.registers, [1234, 0, 28101, 7000]);
    // Escape goes back to the register's value and writes nothing.
    await typeInto(browser, 9, '12');
    await typeInto(browser, 9, ['Escape']);
    assert.equal(await browser.execute((sel) => document.querySelector(sel).value, field(9)), '0');
    // A fraction passes the page's test and is refused by the back end.
    await typeInto(browser, 9, '1.5');
    await typeInto(browser, 9, ['Enter']);
    await until(browser, 'the refused write', async () => (await logLines(browser)).some((l) => l.startsWith('error Write reg 9 failed: ')));
    // The refresh shows the master's view of the edits once the field lets go.
    await browser.$(field(0)).click();
    await until(browser, 'the row of register 8', async () => (await rowCells(browser))[8].join(' ') === '8 0x1B58 7000');
    await until(browser, 'the row of register 9', async () => (await rowCells(browser))[9].join(' ') === '9 0x0000 0');
  });

  it('pages through the 100 registers', async () => {
    await click(browser, 'slave-next');
    assert.equal(await text(browser, byTestId('slave-range')), 'Registers 50-99 of 100');
    assert.equal(await text(browser, byTestId('slave-page')), '2 / 2');
    assert.equal((await rowCells(browser))[0][0], '50');
    assert.equal(await browser.$(byTestId('slave-next')).isEnabled(), false);
    await click(browser, 'slave-prev');
    assert.equal(await browser.$(byTestId('slave-prev')).isEnabled(), false);
  });

  it('renders in the wide layout and in the narrow tabs', async () => {
    await screenshot(browser, 'page-slave-wide.png');
    await resizeTo(browser, 600);
    await click(browser, 'narrow-tab-data');
    await until(browser, 'the table in the narrow data tab', async () => (await rowCells(browser)).length === 50);
    await screenshot(browser, 'page-slave-narrow-data.png');
    await click(browser, 'narrow-tab-connect');
    // The running server's dot on the Connect tab.
    assert.equal((await texts(browser, `${byTestId('narrow-tab-connect')} .nav-dot`)).length, 1);
    await screenshot(browser, 'page-slave-narrow-connect.png');
    await resizeTo(browser, 960);
  });

  it('stops the server: the line, the empty data area, and nothing listens', async () => {
    await click(browser, 'slave-stop');
    await logHas(browser, 'info Slave server stopped');
    assert.equal(await text(browser, byTestId('slave-data')), 'Configure and start the slave server to view registers');
    assert.equal(await text(browser, byTestId('status-state')), 'Stopped');
    const [result] = await until(browser, 'the port to close', async () => {
      const r = await runMaster(port, [{ op: 'read', at: 0, count: 1 }]);
      return r[0].error ? r : false;
    });
    assert.equal(result.error, 'connect failed');
  });

  it('starts a serial slave on the chosen port through the form; an RTU master reads and writes it', { skip: serialLinkRefusal() ?? false }, async () => {
    const line = await startSerialLine();
    try {
      await serveOverRtu(browser, line);
    } finally {
      await stopDevice(line);
    }
  });
});

// The serial form on the line's /dev/ttyUSB<n>, pymodbus's RTU master on its other end.
async function serveOverRtu(browser, line) {
  await click(browser, 'slave-transport-rtu');
  // Without a port chosen nothing is started.
  await click(browser, 'slave-start');
  await logHas(browser, 'error No serial port selected');
  await until(browser, 'the port in the list', () =>
    browser.execute((p) => [...document.querySelectorAll('[data-testid=slave-rtu-port] option')].some((o) => o.value === p), line.port),
  );
  await browser.$(byTestId('slave-rtu-port')).selectByAttribute('value', line.port);
  await setField(browser, 'slave-count', 20);
  await setField(browser, 'slave-refresh', REFRESH_MS);
  await click(browser, 'slave-start');
  await logHas(browser, `info Slave RTU server started on ${line.port} @ 9600 baud (20 registers)`);
  assert.equal(await text(browser, byTestId('slave-range')), 'Registers 0-19 of 20');
  await screenshot(browser, 'page-slave-rtu.png');
  const results = await runRtuMaster(line.peerEnd, [
    { op: 'write1', at: 3, value: 77 },
    { op: 'read', at: 2, count: 2 },
  ]);
  assert.deepEqual(results.map((r) => r.registers ?? r.fc), [6, [0, 77]], JSON.stringify(results));
  await logHas(browser, 'rx Write holding register 3 = 77');
  await until(browser, 'register 3 in the table', async () => (await rowCells(browser))[3]?.join(' ') === '3 0x004D 77');
  await click(browser, 'slave-stop');
  await logHas(browser, 'info Slave server stopped');
}
