// Files the window writes and reads, against a pymodbus device: the data logger (one
// row per poll in the file the chooser gave, the row count shown, a new numbered file
// when the blocks change, a removed folder stopping it with an error line) and
// workspace files (saved, the window restarted, opened: every setting back; a file
// with one bad field refused, changing nothing). The test build answers the file
// chooser with the paths the test queues.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { answerChooser, closeWindow, isolatedEnv, openWindow, screenshot } from '../lib/harness.mjs';
import { byTestId, click, logLines, setField, storedLog, text, until } from '../lib/page.mjs';
import { startSlave, stopSlave } from '../lib/slave.mjs';

const PLAN = { holding: [230.5, 229.75, 231.25].map((value, i) => ({ at: 2999 + 2 * i, type: 'float32', value })) };
const rowsShown = async (browser) => Number(((await text(browser, byTestId('logger-rows'))) ?? '').replace(/\D/g, ''));
const polls = async (browser) => Number((await text(browser, byTestId('status-polls'))).replace(/\D/g, ''));
const fileLines = (path) => readFileSync(path, 'utf8').split('\n').filter((l) => l !== '');
const ISO = /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$/;

/** A window with a fresh home, connected to a new device and polling it every 100 ms. */
async function pollingWindow() {
  const { home, env } = isolatedEnv();
  const slave = await startSlave(PLAN, 100);
  let driver, browser;
  try {
    ({ driver, browser } = await openWindow(env));
    await setField(browser, 'tcp-port', slave.port);
    await setField(browser, 'tcp-pollInterval', 100);
    await click(browser, 'connect');
    await until(browser, 'connected', async () => (await text(browser, byTestId('status-state'))) === 'Connected');
  } catch (e) {
    await closeWindow(driver, browser);
    await stopSlave(slave);
    throw e;
  }
  return { home, slave, driver, browser };
}

async function setQuantity(browser, row, quantity) {
  await (await browser.$$(byTestId('block-row')))[row].$('button[title="Edit"]').click();
  await setField(browser, 'block-edit-qty', quantity);
  await click(browser, 'block-save');
}

describe('the data logger', () => {
  it('writes a row per poll, starts the next file on a change of blocks, and stops on a removed folder', async () => {
    const { home, slave, driver, browser } = await pollingWindow();
    const folder = join(home, 'logs');
    mkdirSync(folder);
    try {
      await answerChooser(browser, join(folder, 'plant.csv'));
      await click(browser, 'logger-start');
      await until(browser, 'ten rows', async () => (await rowsShown(browser)) >= 10);
      assert.equal(await text(browser, byTestId('logger-file')), '~/logs/plant.csv');
      assert.ok((await logLines(browser)).includes('info Logging values to ~/logs/plant.csv'));

      // The file keeps up with the count (flushed per row), header first.
      const shown = await rowsShown(browser);
      const lines = fileLines(join(folder, 'plant.csv'));
      assert.ok(lines.length - 1 >= shown, `${lines.length - 1} rows in the file, ${shown} shown`);
      const header = lines[0].split(',');
      assert.equal(header.length, 17);
      assert.deepEqual(header.slice(0, 4), ['timestamp', 'Voltage_2999', 'Voltage_3001', 'Voltage_3003']);
      const row = lines[1].split(',');
      assert.match(row[0], ISO);
      assert.deepEqual(row.slice(1, 4), ['230.5', '229.75', '231.25']);
      await screenshot(browser, 'files-logger-running.png');

      // A change of blocks: the next numbered file, with the new columns; its rows come
      // from the next poll, which reads the new blocks without reconnecting.
      await setQuantity(browser, 0, 1);
      await until(browser, 'the second file', async () => (await text(browser, byTestId('logger-file'))) === '~/logs/plant-2.csv');
      const firstRows = fileLines(join(folder, 'plant.csv')).length;
      await until(browser, 'rows in the second file', async () => (await rowsShown(browser)) >= 3);
      const second = fileLines(join(folder, 'plant-2.csv'));
      assert.deepEqual(second[0].split(',').slice(0, 3), ['timestamp', 'Voltage_2999', 'Current_3005']);
      assert.equal(second[0].split(',').length, 15);
      assert.ok(second.slice(1).every((l) => l.split(',').length === 15));
      assert.equal(fileLines(join(folder, 'plant.csv')).length, firstRows);

      // The folder removed: the logger stops with the reason, never silently.
      rmSync(folder, { recursive: true });
      const error = `error Data logger stopped: ${join(folder, 'plant-2.csv')} is no longer there (its folder was removed or renamed)`;
      await until(browser, 'the error line', async () => (await logLines(browser)).includes(error));
      await until(browser, 'the start button back', async () => (await browser.$$(byTestId('logger-start'))).length === 1);
      assert.equal((await logLines(browser)).filter((l) => l.startsWith('error Data logger')).length, 1);

      // One click stops a running logger.
      mkdirSync(folder);
      await answerChooser(browser, join(folder, 'again.csv'));
      await click(browser, 'logger-start');
      await until(browser, 'rows again', async () => (await rowsShown(browser)) >= 2);
      await click(browser, 'logger-stop');
      const after = fileLines(join(folder, 'again.csv')).length;
      await until(browser, 'stopped line', async () => (await logLines(browser)).some((l) => l.startsWith('info Stopped logging: ')));
      // Three more polls: had the logger still taken rows, the first two would be in the file.
      const polled = await polls(browser);
      await until(browser, 'three more polls', async () => (await polls(browser)) >= polled + 3);
      assert.ok(fileLines(join(folder, 'again.csv')).length <= after + 1);
    } finally {
      await closeWindow(driver, browser);
      await stopSlave(slave);
    }
  });
});

describe('trend export', () => {
  it('writes the chart\'s data as CSV and the chart as a PNG image through the chooser', async () => {
    const { home, slave, driver, browser } = await pollingWindow();
    try {
      await click(browser, 'bottom-tab-trend');
      const toggles = await browser.$$(byTestId('trend-toggle'));
      await toggles[0].click();
      await toggles[1].click();
      await until(browser, 'a chart of two lines', () =>
        browser.execute(() => document.querySelector('[data-testid="trend-chart"]')?.dataset.lines === '2'),
      );
      await until(browser, 'five samples', () =>
        browser.execute(() => window.__quorvikAutomation.store.get().trends.every((t) => t.points.length >= 5)),
      );

      await answerChooser(browser, join(home, 'trend.csv'));
      await click(browser, 'trend-export-csv');
      await until(browser, 'the CSV saved', async () => (await storedLog(browser)).includes('info Saved to ~/trend.csv'));
      const lines = fileLines(join(home, 'trend.csv'));
      assert.equal(lines[0], 'timestamp,Voltage_2999,Voltage_3001');
      assert.ok(lines.length >= 6);
      // Each series has its own first sample (the click that added it): a time of one
      // alone leaves the other's cell empty. The values are the table's.
      for (const line of lines.slice(1)) {
        const [t, a, b] = line.split(',');
        assert.match(t, ISO);
        assert.ok(['', '230.5'].includes(a) && ['', '229.75'].includes(b) && a + b !== '', line);
      }
      assert.deepEqual(lines.at(-1).split(',').slice(1), ['230.5', '229.75']);

      await answerChooser(browser, join(home, 'trend.png'));
      await click(browser, 'trend-export-png');
      await until(browser, 'the PNG saved', async () => (await storedLog(browser)).includes('info Saved to ~/trend.png'));
      const png = readFileSync(join(home, 'trend.png'));
      assert.deepEqual([...png.subarray(0, 8)], [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
      // Width and height from the IHDR chunk: the chart's size, not an empty image.
      assert.ok(png.readUInt32BE(16) > 200 && png.readUInt32BE(20) > 100, `${png.readUInt32BE(16)}x${png.readUInt32BE(20)}`);

      // A cancelled chooser writes nothing and says nothing.
      const before = await storedLog(browser);
      await answerChooser(browser, '');
      await click(browser, 'trend-export-csv');
      await until(browser, 'a settled chooser', async () => (await answerChooser(browser)).ok === 0);
      assert.deepEqual((await storedLog(browser)).filter((l) => !before.includes(l)), []);
    } finally {
      await closeWindow(driver, browser);
      await stopSlave(slave);
    }
  });
});

// What a workspace holds, read from the page's store.
const setUp = (browser) =>
  browser.execute(() => {
    const s = window.__quorvikAutomation.store.get();
    return JSON.stringify({
      transport: s.masterTransport,
      tcp: s.tcpForm,
      rtu: s.masterSerial,
      wordOrder: s.wordOrder,
      blocks: s.blocks,
      format: s.format,
      addressing: s.addressing,
      slaveTransport: s.slaveTransport,
      slaveSettings: s.slaveSettings,
      slaveSerial: s.slaveSerial,
      template: s.sim.template?.id ?? null,
      tickMs: s.sim.tickMs,
      custom: s.customTemplates.map((t) => t.id),
    });
  });

describe('workspace files', () => {
  it('brings every setting back after a restart and refuses a file with one bad field', async () => {
    const { home, env } = isolatedEnv();
    const file = join(home, 'bench.json');
    let { driver, browser } = await openWindow(env);
    try {
      await setField(browser, 'tcp-host', '10.1.2.3');
      await setField(browser, 'tcp-port', 1502);
      await setField(browser, 'tcp-pollInterval', 250);
      await setField(browser, 'tcp-timeoutMs', 750);
      await setField(browser, 'tcp-retries', 2);
      await click(browser, 'tcp-autoReconnect');
      await setField(browser, 'tcp-reconnectMaxS', 30);
      await browser.execute(() =>
        [...document.querySelectorAll('[data-testid=word-order] button')].find((b) => b.textContent === 'CD AB').click(),
      );
      await click(browser, 'address-mode-prefix');
      await setQuantity(browser, 1, 5);
      await browser.execute(() =>
        window.__quorvikAutomation.store.set((s) => ({
          masterSerial: { port: '/dev/ttyS1', baudRate: 19200, dataBits: 7, stopBits: 2, parity: 'even', unitId: 9, timeoutMs: 300, retries: 1, autoReconnect: false, reconnectMaxS: 60 },
          format: 'hex',
          slaveTransport: 'rtu',
          slaveSettings: { port: 5021, unitId: 3, registerCount: 400, refreshMs: 1000, bindAddr: '127.0.0.1', allowedMasters: '10.0.0.5, ::1', readOnly: true, answerAnyUnit: false },
          slaveSerial: { port: '/dev/ttyS2', baudRate: 38400, dataBits: 8, stopBits: 1, parity: 'odd' },
          sim: { ...s.sim, tickMs: 2000 },
        })),
      );
      const before = await setUp(browser);

      await answerChooser(browser, file);
      await click(browser, 'workspace-save');
      await until(browser, 'the saved line', async () => (await logLines(browser)).includes('info Saved to ~/bench.json'));
      await driver.close(browser);
      // Without the work kept between starts, so that the file alone brings the settings back.
      rmSync(join(home, '.local', 'state', 'quorvik'), { recursive: true, force: true });

      browser = await driver.open();
      assert.notEqual(await setUp(browser), before);
      await answerChooser(browser, file);
      await click(browser, 'workspace-open');
      await until(browser, 'the opened line', async () => (await logLines(browser)).includes('info Opened workspace ~/bench.json'));
      assert.equal(await setUp(browser), before);
      assert.equal(await browser.$(byTestId('tcp-port')).getValue(), '1502');
      await screenshot(browser, 'files-workspace-opened.png');

      // One field edited by hand out of range: refused with the reason, nothing changed.
      const doc = JSON.parse(readFileSync(file, 'utf8'));
      doc.blocks[1].quantity = 70000;
      const edited = join(home, 'edited.json');
      writeFileSync(edited, JSON.stringify(doc));
      await browser.execute(() => window.__quorvikAutomation.store.set((s) => ({ tcpForm: { ...s.tcpForm, port: 502 } })));
      const current = await setUp(browser);
      await answerChooser(browser, edited);
      await click(browser, 'workspace-open');
      const refusal = 'error Cannot open ~/edited.json: blocks[1].quantity must be a whole number 1–65536 (it is 70000); nothing was changed';
      await until(browser, 'the refusal', async () => (await logLines(browser)).includes(refusal));
      assert.equal(await setUp(browser), current);
    } finally {
      await closeWindow(driver, browser);
    }
  });
});
