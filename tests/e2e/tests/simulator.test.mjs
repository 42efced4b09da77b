// The device-template panel in the real window: the template list, a custom template
// made in its dialog that outlives a restart of the program, and screenshots of the
// panel and the dialog in both layouts.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { ARTIFACTS, Driver, isolatedEnv, painted, waitForPage } from '../lib/harness.mjs';
import { byTestId, click, gone, logLines, resizeTo, setField, text, texts, until } from '../lib/page.mjs';

const shot = async (browser, name) => {
  await painted(browser);
  await browser.saveScreenshot(join(ARTIFACTS, name));
};

/** The template list as [group label or '', option text, value]. */
const listEntries = (browser) =>
  browser.execute(() =>
    [...document.querySelectorAll('[data-testid="template-select"] option')].map((o) => [
      o.parentElement.tagName === 'OPTGROUP' ? o.parentElement.label : '',
      o.textContent,
      o.value,
    ]),
  );
const selected = (browser) => browser.execute(() => document.querySelector('[data-testid="template-select"]').value);
const choose = (browser, value) => browser.$(byTestId('template-select')).selectByAttribute('value', value);
const liveLines = (browser) =>
  browser.execute(() =>
    [...document.querySelectorAll('[data-testid="live-value"]')].map((e) => [...e.children].map((c) => c.textContent)),
  );

async function openSlaveMode(driver) {
  const browser = await driver.open();
  await waitForPage(browser);
  await click(browser, 'mode-slave');
  await until(browser, 'the template panel', () => browser.$(byTestId('template-select')).isExisting());
  return browser;
}

describe('device templates without a server', () => {
  let driver;
  let browser;

  before(async () => {
    mkdirSync(ARTIFACTS, { recursive: true });
    driver = await Driver.start(isolatedEnv().env);
    browser = await openSlaveMode(driver);
  });

  after(async () => {
    if (browser) await driver.close(browser).catch(() => {});
    driver?.stop();
  });

  it('lists the six built-ins and loads one without a server: its summary and start values, no Play, nothing sent', async () => {
    assert.deepEqual(await listEntries(browser), [
      ['', 'Select device...', ''],
      ['Built-in', 'Schneider Electric PM5560', 'pm5560'],
      ['Built-in', 'SMA STP 60-US-10', 'sma-inverter'],
      ['Built-in', 'Endress+Hauser Promag 10W DN50', 'eh-flowmeter'],
      ['Built-in', 'ABB AZL402', 'abb-analyzer'],
      ['Built-in', 'Emerson Daniel 1000', 'daniel-flow'],
      ['Built-in', 'Raritan PX3-5902V', 'raritan-pdu'],
      ['', '+ New Custom...', '__custom__'],
    ]);
    const logBefore = await logLines(browser);
    await choose(browser, 'pm5560');
    await until(browser, 'the summary', async () =>
      (await text(browser, byTestId('template-info'))) ===
      'PM5560 3-Phase Power Quality Meter (0.2S, CT/VT)Base address: 2999 | 16 params, 36 u16 regs',
    );
    const lines = await liveLines(browser);
    assert.equal(lines.length, 16);
    assert.deepEqual(lines[0], ['Voltage_L1N', '230.2 V']);
    assert.deepEqual(lines[9], ['Power_Factor', '0.960']);
    assert.deepEqual(lines[14], ['Energy_Import', '1,587,329 kWh']);
    assert.equal(await browser.$(byTestId('sim-play')).isExisting(), false);
    assert.deepEqual(await logLines(browser), logBefore);
    await shot(browser, 'page-template-wide.png');
  });

  it('makes a custom template in the dialog, lists it under Custom, and keeps it across a restart', async () => {
    await choose(browser, '__custom__');
    await until(browser, 'the dialog', () => browser.$(byTestId('template-dialog')).isExisting());
    // The list goes on showing the loaded template.
    assert.equal(await selected(browser), 'pm5560');
    assert.equal(await browser.$(byTestId('template-save')).isEnabled(), false);
    assert.equal(await browser.$(byTestId('template-name')).getAttribute('placeholder'), 'My Device');

    await setField(browser, 'template-name', 'Pump');
    await click(browser, 'def-add');
    await click(browser, 'def-add');
    const rows = await browser.$$(byTestId('def-row'));
    assert.equal(rows.length, 3);
    // Name, unit and the three numbers of the second row; the third row goes again.
    await rows[1].$(byTestId('def-name')).setValue('Flow');
    await rows[1].$(byTestId('def-unit')).setValue('m³/h');
    for (const [id, v] of [['def-initial', '12.5'], ['def-min', '-2'], ['def-max', '80']]) {
      const field = rows[1].$(byTestId(id));
      await field.clearValue();
      await field.setValue(v);
    }
    assert.equal(await rows[1].$(byTestId('def-initial')).getValue(), '12.5');
    await rows[2].$(byTestId('def-remove')).click();
    await until(browser, 'two rows', async () => (await browser.$$(byTestId('def-row'))).length === 2);
    await shot(browser, 'page-template-dialog-wide.png');

    await click(browser, 'template-save');
    await gone(browser, 'template-dialog');
    await until(browser, 'the save noted', async () => (await logLines(browser)).at(-1) === 'info Saved custom template: Pump');
    const custom = (await listEntries(browser)).filter(([group]) => group === 'Custom');
    assert.equal(custom.length, 1);
    assert.equal(custom[0][1], 'Pump');
    assert.match(custom[0][2], /^custom-\d+$/);
    const stored = JSON.parse(await browser.execute(() => localStorage.getItem('quorvik-custom-templates')));
    assert.deepEqual(stored, [
      {
        id: custom[0][2],
        manufacturer: 'Custom',
        model: 'Pump',
        description: 'Custom template: Pump',
        baseAddress: 0,
        registers: [
          { name: 'Value', unit: '', description: '', initial: 0, min: 0, max: 65535, drift: 1, isCounter: false, counterRate: 0 },
          { name: 'Flow', unit: 'm³/h', description: '', initial: 12.5, min: -2, max: 80, drift: 1, isCounter: false, counterRate: 0 },
        ],
      },
    ]);

    await driver.close(browser);
    browser = await openSlaveMode(driver);
    assert.deepEqual((await listEntries(browser)).filter(([group]) => group === 'Custom'), custom);
    await choose(browser, custom[0][2]);
    await until(browser, 'the custom summary', async () =>
      (await text(browser, byTestId('template-info'))) === 'Custom template: PumpBase address: 0 | 2 params, 4 u16 regs',
    );
    assert.deepEqual(await liveLines(browser), [
      ['Value', '0.0'],
      ['Flow', '12.5 m³/h'],
    ]);
  });

  it('edits and deletes a custom template through the dialog', async () => {
    await click(browser, 'template-edit');
    await until(browser, 'the dialog', () => browser.$(byTestId('template-dialog')).isExisting());
    assert.equal(await browser.$(byTestId('template-name')).getValue(), 'Pump');
    await setField(browser, 'template-name', 'Booster');
    await click(browser, 'template-save');
    await gone(browser, 'template-dialog');
    const custom = (await listEntries(browser)).filter(([group]) => group === 'Custom');
    assert.deepEqual(custom.map(([, label]) => label), ['Booster']);
    assert.equal(await text(browser, byTestId('template-info')), 'Custom template: BoosterBase address: 0 | 2 params, 4 u16 regs');

    await click(browser, 'template-edit');
    await click(browser, 'template-dialog-delete');
    await gone(browser, 'template-dialog');
    assert.deepEqual((await listEntries(browser)).filter(([group]) => group === 'Custom'), []);
    assert.equal(await selected(browser), '');
    assert.equal(await browser.$(byTestId('template-info')).isExisting(), false);
    assert.equal(await browser.execute(() => localStorage.getItem('quorvik-custom-templates')), '[]');
    assert.equal((await logLines(browser)).at(-1), 'info Deleted custom template: Booster');
  });

  it('shows the panel and the dialog in the narrow Template tab; the backdrop closes the dialog and keeps its fields', async () => {
    await choose(browser, 'sma-inverter');
    await resizeTo(browser, 420, 700);
    await click(browser, 'narrow-tab-template');
    assert.deepEqual(await texts(browser, `${byTestId('narrow-nav')} button`), ['Connect', 'Data', 'Template', 'Log']);
    await until(browser, 'the panel in its tab', () => browser.$(byTestId('template-info')).isExisting());
    await shot(browser, 'page-template-narrow.png');
    await choose(browser, '__custom__');
    await setField(browser, 'template-name', 'Half-typed');
    await shot(browser, 'page-template-dialog-narrow.png');
    await browser.action('pointer').move({ x: 5, y: 5 }).down().up().perform();
    await gone(browser, 'template-dialog');
    // Picked a second time, the entry opens the dialog again, with what was typed.
    await choose(browser, '__custom__');
    await until(browser, 'the dialog again', () => browser.$(byTestId('template-name')).isExisting());
    assert.equal(await selected(browser), 'sma-inverter');
    assert.equal(await browser.$(byTestId('template-name')).getValue(), 'Half-typed');
    await browser.action('pointer').move({ x: 5, y: 5 }).down().up().perform();
    await gone(browser, 'template-dialog');
    await resizeTo(browser, 960, 640);
  });
});
