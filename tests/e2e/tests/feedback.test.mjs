// Keyboard and feedback in the real window: Esc closes every dialog and gives the focus
// back, Enter confirms the block editor, removals ask first, out-of-range fields say so in
// the form's words, and counts group their digits the same whatever the process's locale.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { closeWindow, isolatedEnv, openWindow, screenshot } from '../lib/harness.mjs';
import { byTestId, click, openWrite, gone, logLines, setField, tableRows, text, until } from '../lib/page.mjs';
import { startSlave, stopSlave } from '../lib/slave.mjs';

const focused = (browser) => browser.execute(() => document.activeElement?.dataset.testid ?? document.activeElement?.title ?? document.activeElement?.tagName);
const blockNames = (browser) => browser.execute(() => [...document.querySelectorAll('[data-testid=block-row] .block-name')].map((e) => e.textContent));
const exists = (browser, testId) => browser.$(byTestId(testId)).isExisting();

/** Focuses a control by script (a pointer click does not move WebKit's focus to a button). */
const focus = (browser, testId) => browser.execute((id) => document.querySelector(`[data-testid="${id}"]`).focus(), testId);

describe('keyboard and feedback', () => {
  let driver;
  let browser;
  let slave;

  before(async () => {
    slave = await startSlave({ holding: [{ at: 2999, type: 'float32', value: 230.5 }] }, 120);
    // C.UTF-8 is the locale whose Intl groups no digits.
    const { env } = isolatedEnv();
    ({ driver, browser } = await openWindow({ ...env, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' }));
  });

  after(async () => {
    await closeWindow(driver, browser);
    await stopSlave(slave);
  });

  it('closes the About panel, the template dialog and the write dialog with Esc, the focus back where it was', async () => {
    await focus(browser, 'about-open');
    await browser.keys('Enter');
    await until(browser, 'the About panel', () => exists(browser, 'about'));
    await until(browser, 'the focus in the panel', () => browser.execute(() => document.activeElement?.closest('[data-testid=about]') !== null));
    await browser.keys('Escape');
    await gone(browser, 'about');
    assert.equal(await focused(browser), 'about-open');

    await click(browser, 'mode-slave');
    await browser.$(byTestId('template-select')).selectByAttribute('value', '__custom__');
    await until(browser, 'the template dialog', () => exists(browser, 'template-dialog'));
    // Typing a name first: the list that opened the dialog may still hold the keys.
    await setField(browser, 'template-name', 'Pump');
    await browser.keys('Escape');
    await gone(browser, 'template-dialog');
    await click(browser, 'mode-master');

    await setField(browser, 'tcp-port', slave.port);
    await click(browser, 'connect');
    await until(browser, 'values', async () => (await tableRows(browser))[0]?.[4] === '230.5');
    await openWrite(browser, 0);
    await until(browser, 'the write dialog', () => exists(browser, 'write-dialog'));
    // The field takes the focus once the dialog is drawn.
    await until(browser, 'the focus in the field', async () => (await focused(browser)) === 'write-value');
    await browser.keys('Escape');
    await gone(browser, 'write-dialog');
    assert.equal(slave.writes?.length ?? 0, 0);
  });

  it('adds a block with Enter from any field of the editor, the type list too; Esc leaves an edit unchanged', async () => {
    const before = await blockNames(browser);
    await setField(browser, 'block-add-name', 'Flow');
    await setField(browser, 'block-add-start', 100);
    await setField(browser, 'block-add-qty', 2);
    await focus(browser, 'block-add-type');
    await browser.keys('Enter');
    await until(browser, 'the new block', async () => (await blockNames(browser)).length === before.length + 1);
    assert.equal((await blockNames(browser)).at(-1), 'Flow');

    await (await browser.$$(byTestId('block-row'))).at(-1).$('button[title="Edit"]').click();
    await setField(browser, 'block-edit-name', 'Changed');
    await browser.keys('Escape');
    await gone(browser, 'block-edit-form');
    assert.equal((await blockNames(browser)).at(-1), 'Flow');
  });

  it('asks before removing a block: Esc keeps it, Enter removes it', async () => {
    const before = await blockNames(browser);
    await (await browser.$$(byTestId('block-remove'))).at(-1).click();
    await until(browser, 'the question', () => exists(browser, 'confirm'));
    assert.equal(await text(browser, byTestId('confirm-message')), 'Remove the block "Flow"?');
    await until(browser, 'the focus on the confirming button', async () => (await focused(browser)) === 'confirm-ok');
    await screenshot(browser, 'feedback-confirm-remove.png');
    await browser.keys('Escape');
    await gone(browser, 'confirm');
    assert.deepEqual(await blockNames(browser), before);

    await (await browser.$$(byTestId('block-remove'))).at(-1).click();
    await until(browser, 'the question', () => exists(browser, 'confirm'));
    await until(browser, 'the focus on the confirming button', async () => (await focused(browser)) === 'confirm-ok');
    await browser.keys('Enter');
    await gone(browser, 'confirm');
    assert.deepEqual(await blockNames(browser), before.slice(0, -1));
  });

  it('groups the poll count with commas under C.UTF-8', async () => {
    await browser.execute(() => {
      const { store } = window.__quorvikAutomation;
      store.set((s) => ({ session: { ...s.session, pollCount: 1233 } }));
    });
    await until(browser, 'a grouped count', async () => /^1,2\d\d polls$/.test(await text(browser, byTestId('status-polls'))));
  });

  it("says in the form's own words what is out of range, beside the field, and sends nothing", async () => {
    await click(browser, 'disconnect');
    await until(browser, 'the Connect button', () => exists(browser, 'connect'));
    const logBefore = await logLines(browser);
    await setField(browser, 'tcp-unitId', 300);
    await setField(browser, 'tcp-port', 70000);
    const errors = await browser.execute(() =>
      ['tcp-unitId', 'tcp-port'].map((id) => document.querySelector(`[data-testid="${id}"]`).closest('.field').querySelector('.field-error')?.textContent),
    );
    assert.deepEqual(errors, ['Unit ID must be 0–255', 'Port must be 1–65535']);
    await setField(browser, 'tcp-reconnectMaxS', 0);
    assert.equal(await text(browser, byTestId('tcp-reconnectMaxS-error')), 'Longest retry pause must be 1–300');
    await screenshot(browser, 'feedback-field-errors.png');
    await click(browser, 'connect');
    // The Connect button's click would have logged "Connecting to …" at once.
    await browser.execute(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    assert.deepEqual(await logLines(browser), logBefore);
    assert.equal(await exists(browser, 'status-error'), false);
    await setField(browser, 'tcp-unitId', 1);
    await setField(browser, 'tcp-port', slave.port);
    assert.equal(await exists(browser, 'tcp-unitId-error'), false);
    assert.equal(await exists(browser, 'tcp-port-error'), false);
    await setField(browser, 'tcp-reconnectMaxS', 300);
    assert.equal(await exists(browser, 'tcp-reconnectMaxS-error'), false);

    await click(browser, 'mode-slave');
    await setField(browser, 'slave-unit', 256);
    assert.equal(await text(browser, byTestId('slave-unit-error')), 'Unit ID must be 0–255');
    await click(browser, 'slave-start');
    await browser.execute(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    // The slave's log is its own and empty: nothing was started.
    assert.deepEqual(await logLines(browser), []);
    await click(browser, 'mode-master');
    await until(browser, "the master's log back", async () => (await logLines(browser)).length === logBefore.length);
    assert.deepEqual(await logLines(browser), logBefore);
  });
});
