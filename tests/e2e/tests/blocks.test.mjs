// The "Read Blocks" editor in the real window: add, inline edit, move, remove, the
// 1-based ranges, and the CSV exchange through the real download and file chooser.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { answerChooser, closeWindow, isolatedEnv, openWindow } from '../lib/harness.mjs';
import { byTestId, click, confirmYes, gone, logLines, openWrite, setField, tableRows, text, texts, until } from '../lib/page.mjs';

const blockLines = (browser) =>
  browser.execute(() =>
    [...document.querySelectorAll('[data-testid=block-row]')].map(
      (r) => `${r.querySelector('.block-name').textContent} | ${r.querySelector('.block-range').textContent}`,
    ),
  );
const rowButton = async (browser, row, title) => (await browser.$$(byTestId('block-row')))[row].$(`button[title="${title}"]`);

const DEFAULT_LINES = [
  'Voltage | 2999-3004 · 3x float32 · holding',
  'Current | 3005-3010 · 3x float32 · holding',
  'Power | 3011-3016 · 3x float32 · holding',
  'Power Quality | 3017-3024 · 4x float32 · holding',
  'Temperature | 3025-3026 · 1x float32 · holding',
  'Energy | 3027-3034 · 2x uint64 · holding',
];

describe('the block editor', () => {
  let driver;
  let browser;
  let home;

  before(async () => {
    const iso = isolatedEnv();
    home = iso.home;
    ({ driver, browser } = await openWindow(iso.env));
  });

  after(() => closeWindow(driver, browser));

  it('lists the six default blocks, with ranges that follow the 1-based option', async () => {
    assert.deepEqual(await blockLines(browser), DEFAULT_LINES);
    await click(browser, 'address-mode-prefix');
    assert.equal((await blockLines(browser))[0], 'Voltage | 43000-43005 · 3x float32 · holding');
    await click(browser, 'address-mode-one-based');
    assert.equal((await blockLines(browser))[0], 'Voltage | FC03 3000-3005 · 3x float32 · holding');
    await click(browser, 'address-mode-offset');
    assert.equal(await (await rowButton(browser, 0, 'Move up')).isEnabled(), false);
    assert.equal(await (await rowButton(browser, 5, 'Move down')).isEnabled(), false);
    assert.equal(await (await rowButton(browser, 1, 'Move up')).isEnabled(), true);
  });

  it('copies a cell on double-click without opening the write dialog, which a double-click on the value opens', async () => {
    // The clipboard itself cannot be read back under WebDriver; what the page hands it can.
    // Every write dialog that opens is counted, so one that a double-click failed to hold
    // back shows up even though it would open only after the click's delay.
    await browser.execute(() => {
      window.__copied = [];
      const write = navigator.clipboard.writeText.bind(navigator.clipboard);
      navigator.clipboard.writeText = (t) => (window.__copied.push(t), write(t));
      window.__dialogsOpened = 0;
      const isDialog = (n) => n.nodeType === 1 && (n.matches('[data-testid=write-dialog]') || n.querySelector('[data-testid=write-dialog]'));
      new MutationObserver((changes) => {
        for (const c of changes) window.__dialogsOpened += [...c.addedNodes].filter(isDialog).length;
      }).observe(document.body, { childList: true, subtree: true });
    });
    await (await browser.$$(`${byTestId('tag-row')} td.c-addr`))[1].doubleClick();
    await (await browser.$$(`${byTestId('tag-row')} td.c-addr`))[2].doubleClick();
    await until(browser, 'both cells copied', async () => (await browser.execute(() => window.__copied)).length >= 2);
    assert.deepEqual(await browser.execute(() => window.__copied), ['3001', '3003']);
    assert.equal(await browser.$(byTestId('write-dialog')).isExisting(), false);
    // The row clicked last is the highlighted one.
    assert.equal(await browser.execute(() => document.querySelectorAll('[data-testid=tag-row]')[2].classList.contains('highlight')), true);

    // A single click only chooses the row; a double-click on its value opens the dialog.
    await (await browser.$$(`${byTestId('tag-row')} td.c-name`))[0].click();
    await until(browser, 'the first row highlighted', () =>
      browser.execute(() => document.querySelectorAll('[data-testid=tag-row]')[0].classList.contains('highlight')),
    );
    assert.equal(await browser.$(byTestId('write-dialog')).isExisting(), false);
    await (await browser.$$(`${byTestId('tag-row')} td.c-value`))[0].doubleClick();
    await browser.$(byTestId('write-dialog')).waitForExist({ timeout: 2000 });
    assert.equal(await browser.execute(() => window.__dialogsOpened), 1);
    // Not connected: no current value, so the field starts empty and Write is disabled.
    assert.equal(await browser.$(byTestId('write-value')).getAttribute('placeholder'), 'Enter value');
    assert.equal(await browser.$(byTestId('write-submit')).isEnabled(), false);
    await click(browser, 'write-cancel');
    assert.equal(await browser.$(byTestId('write-dialog')).isExisting(), false);

    // Written while not connected: the write and the read after it both fail alike,
    // and the log has that text once.
    await openWrite(browser, 0);
    await browser.$(byTestId('write-dialog')).waitForExist({ timeout: 2000 });
    await setField(browser, 'write-value', '5');
    await click(browser, 'write-submit');
    await gone(browser, 'write-dialog', 3000);
    assert.deepEqual((await logLines(browser)).slice(-2), ['tx Write 5 (float32) to Voltage_2999', 'error Not connected']);
    assert.equal(await text(browser, byTestId('status-error')), 'Not connected');
  });

  it('adds only complete blocks, edits one in place, moves and removes', async () => {
    const logBefore = await logLines(browser);
    await setField(browser, 'block-add-name', 'Flow');
    await setField(browser, 'block-add-qty', '0');
    await click(browser, 'block-add');
    assert.equal((await blockLines(browser)).length, 6);
    await setField(browser, 'block-add-qty', '2');
    await browser.$(byTestId('block-add-type')).selectByAttribute('value', 'float64');
    await browser.$(byTestId('block-add-area')).selectByAttribute('value', 'input');
    await setField(browser, 'block-add-start', '100');
    await click(browser, 'block-add');
    assert.equal((await blockLines(browser)).at(-1), 'Flow | 100-107 · 2x float64 · input');
    assert.equal(await browser.$(byTestId('block-add-name')).getValue(), '');
    assert.equal(await browser.$(byTestId('block-add-type')).getValue(), 'float64');
    // The new block has its tab and rows at once.
    await (await browser.$$(byTestId('block-tab')))[6].click();
    assert.deepEqual(await tableRows(browser), [
      ['Flow_100', '100', '---', 'float64', '—'],
      ['Flow_104', '104', '---', 'float64', '—'],
    ]);

    await (await rowButton(browser, 6, 'Edit')).click();
    assert.equal(await browser.$(byTestId('block-add-form')).isExisting(), false);
    assert.equal(await browser.$(byTestId('block-edit-name')).getValue(), 'Flow');
    await setField(browser, 'block-edit-name', 'Label');
    await browser.$(byTestId('block-edit-type')).selectByAttribute('value', 'string');
    await click(browser, 'block-save');
    assert.equal((await blockLines(browser)).at(-1), 'Label | 100-101 · 2x string · input');
    assert.deepEqual(await tableRows(browser), [['Label', '100', '???? ????', 'string', '—']]);

    await (await rowButton(browser, 6, 'Move up')).click();
    assert.equal((await blockLines(browser))[5], 'Label | 100-101 · 2x string · input');
    await (await rowButton(browser, 5, 'Remove')).click();
    await confirmYes(browser);
    assert.deepEqual(await blockLines(browser), DEFAULT_LINES);
    // Block edits log nothing.
    assert.deepEqual(await logLines(browser), logBefore);
  });

  it('exports to ~/Downloads and imports the file back through the file chooser', async () => {
    // A smaller list to export, so the import visibly restores it.
    await (await rowButton(browser, 5, 'Remove')).click();
    await confirmYes(browser);
    await (await rowButton(browser, 0, 'Move down')).click();
    const exported = await blockLines(browser);
    // Through the save dialog (answered by the test build), with a notice of where it went.
    await answerChooser(browser, join(home, 'modbus-blocks.csv'));
    await click(browser, 'csv-export');
    const file = join(home, 'modbus-blocks.csv');
    await until(browser, 'the notice', async () => (await text(browser, byTestId('blocks-notice'))) === 'Saved to ~/modbus-blocks.csv');
    assert.equal(
      readFileSync(file, 'utf8'),
      [
        'name,offset,quantity,type,area,word_order,unit_id',
        'Current,3005,3,float32,holding,session,session',
        'Voltage,2999,3,float32,holding,session,session',
        'Power,3011,3,float32,holding,session,session',
        'Power Quality,3017,4,float32,holding,session,session',
        'Temperature,3025,1,float32,holding,session,session',
      ].join('\n'),
    );
    assert.equal((await logLines(browser)).at(-1), 'info Saved to ~/modbus-blocks.csv');

    for (let i = 0; i < 5; i++) {
      await (await rowButton(browser, 0, 'Remove')).click();
      await confirmYes(browser);
    }
    assert.deepEqual(await blockLines(browser), []);
    assert.equal(await browser.$(byTestId('csv-export')).isExisting(), false);
    assert.equal(await browser.$(byTestId('tag-table-empty')).getText(), 'No data');

    await browser.$(byTestId('csv-file')).setValue(file);
    await until(browser, 'blocks imported', async () => (await blockLines(browser)).length === 5);
    assert.deepEqual(await blockLines(browser), exported);
    // The log panel draws at its own pace: the line is waited for, not read at once.
    await until(browser, 'the import line', async () => (await logLines(browser)).at(-1) === 'info Imported 5 blocks from CSV');
  });

  it('refuses a malformed file with the line and the reason, leaving the list alone', async () => {
    const bad = join(home, 'bad.csv');
    writeFileSync(bad, 'name,address,quantity,type,area\nA,1,2,uint16,holding\nB,1,70000,uint16,holding\n');
    const before = [await blockLines(browser), await logLines(browser)];
    await browser.$(byTestId('csv-file')).setValue(bad);
    const refusal = 'error Cannot import bad.csv: Line 3: quantity 70000 is above 65536; nothing was changed';
    await until(browser, 'the refusal', async () => (await logLines(browser)).at(-1) === refusal);
    assert.deepEqual([await blockLines(browser), (await logLines(browser)).slice(0, -1)], before);
    assert.deepEqual(await texts(browser, `${byTestId('block-tab')}`), ['Current 3005', 'Voltage 2999', 'Power 3011', 'Power Quality 3017', 'Temperature 3025']);
  });
});
