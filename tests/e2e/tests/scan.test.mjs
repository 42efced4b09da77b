// The scanner in the real window, against peers on loopback: a subnet scan of 127.0.0
// names what answered on each open port (a pymodbus device with its identity, a gateway
// answering 0B, a server that is not Modbus) and exports the list as CSV; the unit scan
// finds pymodbus's units 1 and 3, shows its progress and stops on Cancel; the decode view
// names the word order pymodbus wrote; the range probe finds the two blocks a device
// reads and makes blocks of them. Screenshots, wide and narrow, light and dark:
// scan-{wide,narrow}-{light,dark}.png, scan-units-running-{light,dark}.png,
// scan-guess-{light,dark}.png and scan-ranges-{light,dark}.png.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { closeWindow, freePort, openWindow, screenshot, themedEnv, withTimeout } from '../lib/harness.mjs';
import { byTestId, click, logLines, resizeTo, setField, tableRows, text, texts, until } from '../lib/page.mjs';
import { eachLine } from '../lib/processes.mjs';

const PEERS = join(dirname(fileURLToPath(import.meta.url)), '../../peers');
const IDENTITY = { VendorName: 'Acme', ProductCode: 'PM-100', MajorMinorRevision: '1.2' };
// A phase voltage in CD AB order: read in the session's AB CD it makes no sense.
const DEVICE = { units: [1, 3], identity: IDENTITY, holding: [{ at: 0, type: 'float32', order: 'little', value: 230.5 }] };

/** Starts a peer script that prints "listening PORT"; resolves once it does. */
async function startPeer(script, args) {
  const child = spawn('/usr/bin/python3', [join(PEERS, script), ...args], { stdio: ['pipe', 'pipe', 'pipe'] });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const ready = new Promise((resolve, reject) => {
    eachLine(child.stdout, (line) => line.startsWith('listening') && resolve(child));
    child.on('exit', (code) => reject(new Error(`${script} exited (${code}): ${stderr}`)));
  });
  return withTimeout(ready, 15000, `${script} start`);
}

const stopPeer = (child) =>
  new Promise((resolve) => {
    if (!child || child.exitCode !== null || child.signalCode !== null) return resolve();
    child.once('exit', resolve);
    child.kill('SIGKILL');
  });

const hostLines = (browser) =>
  browser.execute(() => [...document.querySelectorAll('[data-testid=scan-host]')].map((b) => [...b.children].map((c) => c.textContent)));

for (const scheme of ['light', 'dark']) {
  describe(`the scanner, ${scheme}`, () => {
    let driver;
    let browser;
    let port;
    let rangesPort;
    let home;
    const peers = [];

    before(async () => {
      port = await freePort();
      peers.push(await startPeer('pymodbus_scan_peer.py', [JSON.stringify(DEVICE), '110', '127.0.0.2', String(port)]));
      peers.push(await startPeer('raw_scan_peer.py', ['gateway', '--lifetime', '110', '--host', '127.0.0.3', '--port', String(port), '--units', '7']));
      peers.push(await startPeer('raw_scan_peer.py', ['text', '--lifetime', '110', '--host', '127.0.0.4', '--port', String(port)]));
      // Off the scanned port: a device that reads offsets 0-99 and 1000-1049 only.
      rangesPort = await freePort();
      peers.push(await startPeer('raw_scan_peer.py', ['gateway', '--lifetime', '110', '--port', String(rangesPort), '--ranges', '0-99,1000-1049']));
      const env = themedEnv(scheme === 'dark');
      home = env.HOME;
      ({ driver, browser } = await openWindow(env));
      await resizeTo(browser, 1280, 800);
      // Both are folded until asked for.
      assert.equal(await browser.$(byTestId('unit-scan-host')).isDisplayed(), false);
      await click(browser, 'unit-scan-toggle');
      await click(browser, 'range-probe-toggle');
    });

    after(async () => {
      await closeWindow(driver, browser);
      for (const p of peers) await stopPeer(p);
    });

    it('says what answered on each open port, counts the one device, and exports the list', async () => {
      await setField(browser, 'scan-subnet', '127.0.0');
      await setField(browser, 'scan-port', port);
      await click(browser, 'scan');
      const done = await until(browser, 'the scan to complete', async () => (await logLines(browser)).find((l) => l.startsWith('info Scan complete')), 15000);
      assert.equal(done, `info Scan complete: 1 device found on port ${port}, 2 other open ports`);
      assert.deepEqual(await hostLines(browser), [
        ['127.0.0.2', 'unknown', 'Modbus device: Acme PM-100, 1.2'],
        ['127.0.0.3', 'unknown', 'gateway: no device at unit 1 (0B)'],
        ['127.0.0.4', 'unknown', 'port open, not Modbus'],
      ]);

      await click(browser, 'scan-export');
      const downloads = join(home, 'Downloads');
      const file = await until(browser, 'the CSV in ~/Downloads', async () => {
        const names = existsSync(downloads) ? readdirSync(downloads).filter((n) => /^modbus-scan-.*\.csv$/.test(n)) : [];
        return names.length === 1 && readFileSync(join(downloads, names[0]), 'utf8').length > 0 && names[0];
      });
      assert.deepEqual(readFileSync(join(downloads, file), 'utf8').split('\r\n'), [
        'ip,port,hostname,answer,code,vendor,product_code,revision,server_id,summary',
        `127.0.0.2,${port},,registers,,Acme,PM-100,1.2,,"Modbus device: Acme PM-100, 1.2"`,
        `127.0.0.3,${port},,gateway,0B,,,,,gateway: no device at unit 1 (0B)`,
        `127.0.0.4,${port},,not_modbus,,,,,,"port open, not Modbus"`,
        '',
      ]);
      await until(browser, 'the save logged', async () => (await logLines(browser)).some((l) => l.startsWith('info Saved to') && l.includes(file)));
    });

    it('scans the units of one host with progress, and Cancel keeps what it found', async () => {
      await setField(browser, 'unit-scan-host', '127.0.0.2');
      await setField(browser, 'unit-scan-port', port);
      await setField(browser, 'unit-scan-first', 1);
      await setField(browser, 'unit-scan-last', 247);
      await setField(browser, 'unit-scan-timeout', 200);
      await click(browser, 'unit-scan-start');
      await until(browser, 'units 1 to 3 asked', async () => {
        const shown = (await text(browser, byTestId('unit-scan-progress'))) ?? '';
        return Number(shown.split(' / ')[0]) >= 4;
      });
      assert.equal(await text(browser, byTestId('unit-scan-status')), 'Scanning, up to 49 s');
      assert.equal(await browser.$(byTestId('unit-scan-host')).isEnabled(), false);
      await screenshot(browser, `scan-units-running-${scheme}.png`);
      await click(browser, 'unit-scan-cancel');
      await until(browser, 'the scan to stop', () => browser.$(byTestId('unit-scan-start')).isExisting(), 3000);
      assert.equal(await text(browser, byTestId('unit-scan-status')), `Unit scan of 127.0.0.2:${port} cancelled: 2 devices (units 1, 3)`);
      assert.deepEqual(await texts(browser, byTestId('unit-scan-row')), ['1Modbus device: Acme PM-100, 1.2', '3Modbus device: Acme PM-100, 1.2']);
      await browser.execute(() => (document.querySelector('[data-testid=left-panel]').scrollTop = 0));
      await screenshot(browser, `scan-wide-${scheme}.png`);
      // A found unit goes into the connection form.
      await (await browser.$$(byTestId('unit-scan-row')))[1].click();
      assert.deepEqual(
        [await browser.$(byTestId('tcp-host')).getValue(), await browser.$(byTestId('tcp-port')).getValue(), await browser.$(byTestId('tcp-unitId')).getValue()],
        ['127.0.0.2', String(port), '3'],
      );
      await setField(browser, 'tcp-unitId', 1);
    });

    it('names the word order the device wrote in the decode view', async () => {
      await setField(browser, 'tcp-host', '127.0.0.2');
      await setField(browser, 'tcp-port', port);
      await browser.$(byTestId('block-add-type')).selectByAttribute('value', 'float32');
      await setField(browser, 'block-add-name', 'Phase');
      await setField(browser, 'block-add-start', '0');
      await setField(browser, 'block-add-qty', '1');
      await click(browser, 'block-add');
      await click(browser, 'connect');
      for (const tab of await browser.$$(byTestId('block-tab'))) if ((await tab.getText()).startsWith('Phase')) await tab.click();
      await until(browser, 'the words read', async () => (await tableRows(browser))[0]?.[2] === '0x8000 0x4366');
      await (await browser.$$(byTestId('tag-hex')))[0].click();
      await until(browser, 'the guess', () => browser.$(byTestId('order-guess-best')).isExisting());
      assert.equal(
        await text(browser, byTestId('order-guess-best')),
        'Most plausible: CD AB float32 = 230.5 (230.5 is in the range of a phase voltage (100-500 V))',
      );
      await screenshot(browser, `scan-guess-${scheme}.png`);
      await click(browser, 'disconnect');
    });

    it('finds the ranges a device reads and makes blocks of them', async () => {
      await setField(browser, 'unit-scan-host', '127.0.0.1');
      await setField(browser, 'unit-scan-port', rangesPort);
      await setField(browser, 'range-probe-first', 0);
      await setField(browser, 'range-probe-last', 1999);
      await setField(browser, 'range-probe-budget', 200);
      await click(browser, 'range-probe-start');
      await until(browser, 'the ranges', () => browser.$(byTestId('range-probe-ranges')).isExisting());
      assert.equal(await text(browser, byTestId('range-probe-ranges')), '0-991000-1049');
      assert.match(await text(browser, byTestId('range-probe-status')), /^2 ranges in \d+ requests$/);
      await click(browser, 'range-probe-blocks');
      const names = await texts(browser, `${byTestId('block-row')} .block-name`);
      assert.deepEqual(names.slice(-2), ['holding 0-99', 'holding 1000-1049']);
      assert.equal(await browser.$(byTestId('range-probe-blocks')).isEnabled(), false, 'once is enough');
      await browser.execute(() => document.querySelector('[data-testid=range-probe]').scrollIntoView());
      await screenshot(browser, `scan-ranges-${scheme}.png`);
    });

    it('shows the scan groups in the narrow layout', async () => {
      await resizeTo(browser, 420, 780);
      await click(browser, 'narrow-tab-connect');
      await until(browser, 'the unit scan still open', () => browser.$(byTestId('unit-scan-host')).isDisplayed());
      await browser.execute(() => document.querySelector('[data-testid=network-scan]').scrollIntoView());
      await screenshot(browser, `scan-narrow-${scheme}.png`);
      await resizeTo(browser, 1280, 800);
    });
  });
}
