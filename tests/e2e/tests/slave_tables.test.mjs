// The slave's four tables in the real window against independent masters (pymodbus and
// mbpoll on loopback): a tab per table, bits toggled in the page and read back, a
// master's coil write shown and logged with its table's name, a register of another
// table committed with Enter, the log's filter; under the power-meter template its
// decoded tab, the hint, one summary line per tick while a master reads; the tabs and
// the decoded table in both layouts and both appearances.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { closeWindow, freePort, openWindow, screenshot, themedEnv } from '../lib/harness.mjs';
import { byTestId, click, logHas, logLines, resizeTo, setField, storedLog, text, texts, until } from '../lib/page.mjs';
import { mbpoll, runMaster } from '../lib/master.mjs';

const WIDE = [1280, 800];
const NARROW = [420, 800];
const toggle = (address) => `${byTestId('slave-bit-toggle')}[data-address="${address}"]`;
const regField = (address) => `${byTestId('slave-reg-field')}[data-address="${address}"]`;
const bitValue = (browser, address) => browser.execute((sel) => document.querySelector(sel)?.dataset.value, toggle(address));

async function startServer(browser, port) {
  await click(browser, 'mode-slave');
  await until(browser, 'the slave data view', async () => (await text(browser, byTestId('slave-data'))) !== undefined);
  await setField(browser, 'slave-port', port);
  await setField(browser, 'slave-refresh', 200);
  await click(browser, 'slave-start');
  await logHas(browser, `info Slave TCP server started on 0.0.0.0:${port} (reachable from the network; 100 registers)`);
}

async function loadPowerMeter(browser) {
  await until(browser, 'the template list', () => browser.$(byTestId('template-select')).isExisting());
  await browser.$(byTestId('template-select')).selectByAttribute('value', 'pm5560');
  await until(browser, 'the decoded table', () => browser.$(byTestId('decoded-table')).isExisting());
}

async function showTab(browser, tab) {
  await click(browser, `slave-tab-${tab}`);
  if (tab === 'template') await until(browser, 'the decoded table', () => browser.$(byTestId('decoded-table')).isExisting());
  else await until(browser, `the ${tab} table`, async () => (await browser.$(`${byTestId('slave-table')}[data-area="${tab}"]`).isExisting()));
}

/** The decoded cells of one column whose text does not fit its cell, as drawn. */
const cutCells = (browser, column) =>
  browser.execute(
    (c) => [...document.querySelectorAll(`[data-testid="decoded-row"] td.${c}`)].filter((td) => td.scrollWidth > td.clientWidth).map((td) => td.textContent),
    column,
  );
/** Whether the address column holds a five-digit address (sma-inverter's 30769) whole. */
const fitsFiveDigits = (browser) =>
  browser.execute(() => {
    const td = document.querySelector('[data-testid="decoded-row"] td.d-addr');
    const shown = td.textContent;
    td.textContent = '30769';
    const fits = td.scrollWidth <= td.clientWidth;
    td.textContent = shown;
    return fits;
  });
const shownColumns = (browser) =>
  browser.execute(() => [...document.querySelectorAll('.decoded-table th')].filter((th) => th.offsetWidth > 0).map((th) => th.textContent));

/** The shots of one appearance: the template's tab and the coils, wide and narrow. */
async function takeShots(browser, appearance) {
  await resizeTo(browser, ...WIDE);
  await showTab(browser, 'template');
  await screenshot(browser, `slave-template-wide-${appearance}.png`);
  await showTab(browser, 'coil');
  await screenshot(browser, `slave-coils-wide-${appearance}.png`);
  await showTab(browser, 'holding');
  await screenshot(browser, `slave-holding-wide-${appearance}.png`);
  await resizeTo(browser, ...NARROW);
  await click(browser, 'narrow-tab-data');
  await showTab(browser, 'template');
  await screenshot(browser, `slave-template-narrow-${appearance}.png`);
  await showTab(browser, 'coil');
  await screenshot(browser, `slave-coils-narrow-${appearance}.png`);
  await click(browser, 'narrow-tab-log');
  await screenshot(browser, `slave-log-narrow-${appearance}.png`);
  await click(browser, 'narrow-tab-connect');
  await resizeTo(browser, ...WIDE);
}

describe('the four tables against outside masters', () => {
  let driver;
  let browser;
  let port;

  before(async () => {
    port = await freePort();
    ({ driver, browser } = await openWindow(themedEnv(false)));
    await resizeTo(browser, ...WIDE);
    await startServer(browser, port);
  });

  after(() => closeWindow(driver, browser));

  it('toggles coils and discrete inputs in the page; pymodbus and mbpoll read them back', async () => {
    // The tabs come with the slave's views, which load after the first paint.
    const tabs = await until(browser, 'the data tabs', async () => {
      const t = await texts(browser, `${byTestId('slave-tab')} button`);
      return t.length > 0 && t;
    });
    assert.deepEqual(tabs, ['Holding', 'Input', 'Coils', 'Discrete inputs']);
    await showTab(browser, 'coil');
    assert.equal(await text(browser, byTestId('slave-range')), 'Coils 0-49 of 100');
    assert.equal(await bitValue(browser, 3), '0');
    await browser.$(toggle(3)).click();
    await logHas(browser, 'tx Local write coil 3 = ON');
    assert.equal(await bitValue(browser, 3), '1');
    const [coils] = await runMaster(port, [{ op: 'read', fc: 1, at: 0, count: 8 }]);
    assert.deepEqual(coils.bits, [0, 0, 0, 1, 0, 0, 0, 0], JSON.stringify(coils));
    assert.deepEqual(await mbpoll(port, 0, 2, 3), [0, 1, 0]);
    await logHas(browser, 'rx Read coils 0..7');
    // Toggled back off, and a master's write shows in the tab.
    await browser.$(toggle(3)).click();
    await logHas(browser, 'tx Local write coil 3 = OFF');
    const [written] = await runMaster(port, [{ op: 'coil1', at: 5, on: true }]);
    assert.equal(written.fc, 5, JSON.stringify(written));
    await logHas(browser, 'rx Write coil 5 = ON');
    await until(browser, 'coil 5 on in the tab', async () => (await bitValue(browser, 5)) === '1');
    assert.deepEqual(await mbpoll(port, 0, 3, 3), [0, 0, 1]);

    await showTab(browser, 'discrete');
    await browser.$(toggle(2)).click();
    await logHas(browser, 'tx Local write discrete input 2 = ON');
    const [inputs] = await runMaster(port, [{ op: 'read', fc: 2, at: 0, count: 4 }]);
    assert.deepEqual(inputs.bits, [0, 0, 1, 0], JSON.stringify(inputs));
    assert.deepEqual(await mbpoll(port, 1, 2, 1), [1]);
  });

  it('writes an input register committed with Enter; mbpoll reads it', async () => {
    await showTab(browser, 'input');
    assert.equal(await text(browser, byTestId('slave-range')), 'Input registers 0-49 of 100');
    await browser.$(regField(4)).click();
    await browser.execute((sel) => document.querySelector(sel).select(), regField(4));
    for (const key of [...'777', 'Enter']) await browser.keys([key]);
    await logHas(browser, 'tx Local write input register 4 = 777 (0x0309)');
    assert.deepEqual(await mbpoll(port, 3, 4, 1), [777]);
    assert.equal((await logLines(browser)).filter((l) => l.startsWith('tx Local write input register 4')).length, 1);
    // The holding registers are a table of their own.
    assert.deepEqual(await mbpoll(port, 4, 4, 1), [0]);
    await browser.$(regField(0)).click();
  });

  it('filters the log: requests, changes, errors', async () => {
    // A read past the end: a request and an error; a master's register write: a request and a change.
    const [past] = await runMaster(port, [
      { op: 'read', at: 95, count: 10 },
      { op: 'write1', at: 6, value: 66 },
    ]);
    assert.equal(past.exception, 2, JSON.stringify(past));
    await showTab(browser, 'holding');
    await logHas(browser, 'rx Reg 6 changed: 0 -> 66 (0x0042)');
    const shownWith = async (filter) => {
      await browser.$(byTestId('log-filter')).selectByAttribute('value', filter);
      return until(browser, `the ${filter} lines`, async () => {
        const lines = await logLines(browser);
        return (await browser.$(byTestId('log-filter')).getValue()) === filter && lines.length > 0 && lines;
      });
    };
    const requests = await shownWith('requests');
    assert.ok(requests.every((l) => /^rx (Read|Write) /.test(l)), JSON.stringify(requests));
    assert.ok(requests.includes('rx Read rejected: holding registers 95..104 past the end (100)'));
    assert.ok(requests.includes('rx Write holding register 6 = 66'));
    const changes = await shownWith('changes');
    assert.ok(changes.every((l) => /^(rx Reg \d+ changed|tx Local write )/.test(l)), JSON.stringify(changes));
    assert.ok(changes.includes('tx Local write coil 3 = ON') && changes.includes('rx Reg 6 changed: 0 -> 66 (0x0042)'));
    const errors = await shownWith('errors');
    assert.deepEqual(errors, ['rx Read rejected: holding registers 95..104 past the end (100)']);
    await screenshot(browser, 'slave-log-errors-wide-light.png');
    await shownWith('all');
    assert.ok((await logLines(browser)).includes(`info Slave TCP server started on 0.0.0.0:${port} (reachable from the network; 100 registers)`));
  });

  it('under the power-meter template: the decoded tab, the hint, and one summary line per tick while a master reads', async () => {
    await loadPowerMeter(browser);
    assert.equal(await browser.$(byTestId('slave-tab-template')).getAttribute('aria-pressed'), 'true');
    // Nothing to type into on the decoded tab, so no invitation to.
    assert.equal((await text(browser, byTestId('slave-hint'))).includes('Tap any register to edit its value'), false);
    // Readable at 1280 px: nothing cut, five-digit addresses, raw words on one line, short types.
    for (const column of ['d-name', 'd-addr', 'd-raw', 'd-type', 'd-value']) assert.deepEqual(await cutCells(browser, column), [], column);
    assert.deepEqual(await shownColumns(browser), ['Name', 'Addr', 'Raw (Hex)', 'Decimal', 'Type', 'Decoded', 'Lock']);
    assert.equal(await fitsFiveDigits(browser), true);
    // Measured once the counter's words have arrived: zeros are shorter than its reading.
    await until(browser, 'the energy counter read', async () => browser.execute(() => {
      const tr = [...document.querySelectorAll('[data-testid="decoded-row"]')][14];
      return !!tr && !/^[0 ]*$/.test(tr.querySelector('td.d-raw').textContent.trim());
    }), 5000);
    const energy = await browser.execute(() => {
      // The lines the words' text takes, not the cell's height: the row grows with its
      // tallest cell (a 64-bit value's four decimals may wrap under each other).
      const lineCount = (cell) => {
        const range = document.createRange();
        range.selectNodeContents(cell);
        return new Set([...range.getClientRects()].filter((r) => r.width > 0).map((r) => Math.round(r.top))).size;
      };
      const tr = [...document.querySelectorAll('[data-testid="decoded-row"]')][14];
      const raw = tr.querySelector('td.d-raw');
      return { name: tr.cells[0].textContent, type: tr.querySelector('td.d-type').textContent, oneLine: lineCount(raw) === 1 };
    });
    assert.deepEqual(energy, { name: 'Energy_Import', type: 'u64 BE', oneLine: true });

    await browser.$(byTestId('sim-tick')).selectByAttribute('value', '500');
    const before = (await storedLog(browser)).length;
    await click(browser, 'sim-play');
    // The master reads while the template plays; the ticks are one line each.
    const reads = await runMaster(port, [
      { op: 'read', at: 2999, count: 10 },
      { op: 'read', at: 2999, count: 10 },
    ]);
    assert.ok(reads.every((r) => r.ids_match), JSON.stringify(reads));
    const ticks = await until(browser, 'three tick lines', async () => {
      const lines = (await storedLog(browser)).slice(before).filter((l) => l.startsWith('rx Simulation tick: '));
      return lines.length >= 3 && lines;
    }, 10000);
    for (const line of ticks) {
      const n = Number(/^rx Simulation tick: (\d+) registers? changed$/.exec(line)?.[1]);
      assert.ok(n >= 1 && n <= 36, line);
    }
    const since = (await storedLog(browser)).slice(before);
    assert.ok(since.includes('rx Read holding registers 2999..3008'), JSON.stringify(since.slice(-10)));
    assert.deepEqual(since.filter((l) => /^rx Reg (299\d|30[0-3]\d) changed/.test(l)), [], 'no line per simulated register');
    await click(browser, 'sim-play');
    await logHas(browser, 'info Simulation paused');

    // The tables' tabs stay editable under the template, and say so.
    await showTab(browser, 'holding');
    assert.ok((await text(browser, byTestId('slave-hint'))).startsWith('Tap any register to edit its value.'));
  });

  it('keeps the decoded table usable in the narrow layout', async () => {
    await resizeTo(browser, ...NARROW);
    await click(browser, 'narrow-tab-data');
    await showTab(browser, 'template');
    // The decimals and the type give way, the raw words move under the value (one line);
    // nothing is cut.
    assert.deepEqual(await shownColumns(browser), ['Name', 'Addr', 'Decoded', 'Lock']);
    for (const column of ['d-name', 'd-addr', 'd-value']) assert.deepEqual(await cutCells(browser, column), [], column);
    // Cells do not wrap, so whole means on one line.
    const under = await browser.execute(() =>
      [...document.querySelectorAll('[data-testid="decoded-row"] td.d-value')].map((td) => getComputedStyle(td, '::after').content.replaceAll('"', '')),
    );
    // The template has played: the words have moved, their shape is the layout's.
    assert.match(under[0], /^[0-9A-F]{4} [0-9A-F]{4}$/);
    assert.match(under[14], /^[0-9A-F]{4}( [0-9A-F]{4}){3}$/);
    assert.equal(await fitsFiveDigits(browser), true);
    // Every tab and the lock buttons are reachable by a finger.
    const small = await browser.execute(() =>
      [...document.querySelectorAll('[data-testid="slave-tab"] button, [data-testid="decoded-lock"]')]
        .filter((b) => b.offsetHeight < 36 || b.getBoundingClientRect().right > window.innerWidth)
        .map((b) => b.textContent),
    );
    assert.deepEqual(small, []);
    // The log's filter leaves its buttons room.
    await click(browser, 'narrow-tab-log');
    const squeezed = await browser.execute(() =>
      ['log-filter', 'log-clear', 'log-export']
        .map((id) => document.querySelector(`[data-testid="${id}"]`))
        .filter((e) => e.scrollWidth > e.clientWidth || e.getBoundingClientRect().right > window.innerWidth)
        .map((e) => e.dataset.testid),
    );
    assert.deepEqual(squeezed, []);
    await click(browser, 'narrow-tab-connect');
    await resizeTo(browser, ...WIDE);
  });

  it('looks right in both layouts (light)', async () => {
    await takeShots(browser, 'light');
  });
});

describe('the tables and the template in the dark appearance', () => {
  let driver;
  let browser;

  before(async () => {
    ({ driver, browser } = await openWindow(themedEnv(true)));
  });

  after(() => closeWindow(driver, browser));

  it('looks right in both layouts (dark)', async () => {
    await resizeTo(browser, ...WIDE);
    await startServer(browser, await freePort());
    await loadPowerMeter(browser);
    await takeShots(browser, 'dark');
  });
});
