// The device-template panel in the real window: the template list, a custom template
// made in its dialog that outlives a restart of the program, and, on a server started
// through the slave form, Play and Pause, live values, the decoded table and its locks,
// checked against an outside master (pymodbus). Screenshots of both layouts.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { closeWindow, freePort, openWindow, screenshot, sleep } from '../lib/harness.mjs';
import { runMaster } from '../lib/master.mjs';
import { byTestId, click, gone, logLines, resizeTo, setField, storedLog, text, texts, until } from '../lib/page.mjs';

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

async function toSlaveMode(browser) {
  await click(browser, 'mode-slave');
  await until(browser, 'the template panel', () => browser.$(byTestId('template-select')).isExisting());
}

describe('device templates without a server', () => {
  let driver;
  let browser;

  before(async () => {
    ({ driver, browser } = await openWindow());
    await toSlaveMode(browser);
  });

  after(() => closeWindow(driver, browser));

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
      'PM5560 3-Phase Power Quality Meter (0.2S, CT/VT)Base address: 2999 | 18 params, 40 u16 regs',
    );
    const lines = await liveLines(browser);
    assert.equal(lines.length, 18);
    assert.deepEqual(lines[0], ['Voltage_L1N', '230.2 V']);
    assert.deepEqual(lines[9], ['Power_Factor', '0.960']);
    assert.deepEqual(lines[14], ['Energy_Import', '1,587,329 kWh']);
    assert.equal(await browser.$(byTestId('sim-play')).isExisting(), false);
    assert.deepEqual(await logLines(browser), logBefore);
    await screenshot(browser, 'page-template-wide.png');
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
    await screenshot(browser, 'page-template-dialog-wide.png');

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
        base_address: 0,
        registers: [
          { name: 'Value', unit: '', description: '', initial: 0, min: 0, max: 65535, drift: 1, is_counter: false, counter_rate: 0 },
          { name: 'Flow', unit: 'm³/h', description: '', initial: 12.5, min: -2, max: 80, drift: 1, is_counter: false, counter_rate: 0 },
        ],
      },
    ]);

    await driver.close(browser);
    browser = await driver.open();
    await toSlaveMode(browser);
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

  it('shows the panel and the dialog in the narrow Template tab; the backdrop closes the dialog and keeps its fields', async () => {
    await choose(browser, 'sma-inverter');
    await resizeTo(browser, 420, 700);
    await click(browser, 'narrow-tab-template');
    assert.deepEqual(await texts(browser, `${byTestId('narrow-nav')} button`), ['Connect', 'Data', 'Template', 'Log']);
    await until(browser, 'the panel in its tab', () => browser.$(byTestId('template-info')).isExisting());
    await screenshot(browser, 'page-template-narrow.png');
    await choose(browser, '__custom__');
    await setField(browser, 'template-name', 'Half-typed');
    await screenshot(browser, 'page-template-dialog-narrow.png');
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

// The log's lines other than received ones, from the store: with a simulation running
// the slave view logs every changed register as a received line, far more than the
// panel draws.
const notes = (browser) => storedLog(browser, { skip: ['rx'] });

const decodedRows = (browser) =>
  browser.execute(() =>
    [...document.querySelectorAll('[data-testid="decoded-row"]')].map((tr) => [...tr.cells].slice(0, 6).map((td) => td.textContent)),
  );
const lockStates = (browser) =>
  browser.execute(() => [...document.querySelectorAll('[data-testid="decoded-lock"]')].map((b) => `${b.textContent} ${b.title}`));
const liveTexts = async (browser) => (await liveLines(browser)).map(([, v]) => v);

/** Words of registers [at, at + count) as an outside master reads them. */
async function readWords(port, at, count) {
  const [result] = await runMaster(port, [{ op: 'read', at, count }]);
  assert.equal(result.ids_match, true, JSON.stringify(result));
  return result.registers;
}

/** Waits until `sample` gives the same answer three times in a row, `gapMs` apart. */
async function settled(browser, what, sample, gapMs) {
  const seen = [];
  await until(
    browser,
    what,
    async () => {
      seen.push(JSON.stringify(await sample()));
      await sleep(gapMs);
      return seen.length >= 3 && seen.slice(-3).every((s) => s === seen.at(-1));
    },
    15000,
  );
  return JSON.parse(seen.at(-1));
}

/** Loads the template again by way of another one. */
async function reload(browser, id) {
  await choose(browser, 'abb-analyzer');
  await choose(browser, id);
  await until(browser, `${id} loaded`, async () => (await notes(browser)).at(-1)?.startsWith('info Loaded profile:') && (await selected(browser)) === id);
}

describe('device templates on a running server', () => {
  let driver;
  let browser;
  let port;

  before(async () => {
    port = await freePort();
    ({ driver, browser } = await openWindow());
    await toSlaveMode(browser);
    await setField(browser, 'slave-port', port);
    await setField(browser, 'slave-refresh', 200);
    await click(browser, 'slave-start');
    await until(browser, 'the server started', async () =>
      (await notes(browser)).includes(`info Slave TCP server started on 0.0.0.0:${port} (reachable from the network; 100 registers)`),
    );
  });

  after(() => closeWindow(driver, browser));

  it('loads the power meter into a server too small for it, which grows at once, and serves it whole once started again', async () => {
    await choose(browser, 'pm5560');
    await until(browser, 'the load and the growth', async () =>
      (await notes(browser)).slice(-2).join('\n') ===
      'info Loaded profile: Schneider Electric PM5560 (base 2999, 40 u16 regs)\n' +
        'info Slave tables grown from 100 to 3039 registers for the template',
    );
    assert.equal(await browser.$(byTestId('slave-count')).getValue(), '3039');
    await until(browser, 'the decoded range', async () =>
      (await text(browser, byTestId('decoded-range'))) === 'Profile range: 2999-3038 (40 regs)',
    );
    // The running server serves the template at once.
    assert.deepEqual(await readWords(port, 2999, 2), [0x4366, 0x3333]);

    await click(browser, 'slave-stop');
    await until(browser, 'the stop noted', async () => (await notes(browser)).at(-1) === 'info Slave server stopped');
    await click(browser, 'slave-start');
    await until(browser, 'the bigger server started', async () =>
      (await notes(browser)).includes(`info Slave TCP server started on 0.0.0.0:${port} (reachable from the network; 3,039 registers)`),
    );
    // The new table holds nothing until the template is loaded again (picking the entry
    // already shown changes nothing, so by way of another) or played.
    await reload(browser, 'pm5560');
    assert.deepEqual(await readWords(port, 2999, 2), [0x4366, 0x3333]);
    const rows = await until(browser, 'decoded start values', async () => {
      const r = await decodedRows(browser);
      return r.length === 18 && r[0][5] === '230.2 V' && r;
    });
    assert.deepEqual(rows[0], ['Voltage_L1N', '2999', '4366 3333', '17254, 13107', 'f32 BE', '230.2 V']);
    assert.deepEqual(rows[9].slice(1), ['3017', '3F75 C28F', '16245, 49807', 'f32 BE', '0.960']);
    assert.deepEqual(rows[14], ['Energy_Import', '3027', '0000 0000 0018 3881', '0, 0, 24, 14465', 'u64 BE', '1,587,329 kWh']);
    assert.deepEqual(await texts(browser, byTestId('sim-play')), ['▶ Play']);
    await screenshot(browser, 'page-decoded-wide.png');
  });

  it('plays: live values, the decoded table and an outside master all see the values move; Pause holds them', async () => {
    await browser.$(byTestId('sim-tick')).selectByAttribute('value', '500');
    await click(browser, 'sim-play');
    await until(browser, 'the start noted', async () => (await notes(browser)).at(-1) === 'info Simulation started (500ms tick)');
    assert.equal(await text(browser, byTestId('sim-play')), '❚❚ Pause');
    const start = await liveTexts(browser);
    await until(browser, 'moving live values', async () => {
      const now = await liveTexts(browser);
      return now.filter((v, i) => v !== start[i]).length >= 8;
    });
    const first = await readWords(port, 2999, 6);
    await until(browser, 'moving registers', async () => JSON.stringify(await readWords(port, 2999, 6)) !== JSON.stringify(first));
    const decoded = (await decodedRows(browser)).map((r) => r[5]);
    await until(browser, 'a moving decoded table', async () => (await decodedRows(browser)).some((r, i) => r[5] !== decoded[i]));
    await screenshot(browser, 'page-decoded-playing.png');

    await click(browser, 'sim-play');
    await until(browser, 'the pause noted', async () => (await notes(browser)).at(-1) === 'info Simulation paused');
    assert.equal(await text(browser, byTestId('sim-play')), '▶ Play');
    // At most one more tick after the stop, then everything holds.
    const held = await settled(browser, 'held values', () => liveTexts(browser), 600);
    assert.deepEqual(await settled(browser, 'held registers', () => readWords(port, 2999, 6), 600), await readWords(port, 2999, 6));
    assert.deepEqual(await liveTexts(browser), held);
  });

  it('a locked value holds while the others move, and its lock can be undone and set again during the run', async () => {
    // Loaded again (not played), the back end takes locks.
    await reload(browser, 'pm5560');
    await until(browser, 'start values again', async () => (await decodedRows(browser))[0]?.[5] === '230.2 V');
    await (await browser.$$(byTestId('decoded-lock')))[0].click();
    await until(browser, 'row 0 locked', async () => (await lockStates(browser))[0] === '🔒 Unlock');
    assert.equal((await lockStates(browser))[1], '🔓 Lock');

    await click(browser, 'sim-play');
    await until(browser, 'the start noted', async () => (await notes(browser)).at(-1) === 'info Simulation started (500ms tick)');
    await until(browser, 'Voltage_L2N moving', async () => (await decodedRows(browser))[1][5] !== '229.8 V');
    const words = await readWords(port, 2999, 2);
    assert.deepEqual(words, [0x4366, 0x3333]);
    assert.equal((await decodedRows(browser))[0][5], '230.2 V');
    assert.equal((await liveTexts(browser))[0], '230.2 V');

    // Locks change during the run too: undone, and set again, without an error.
    const logBefore = (await notes(browser)).length;
    await (await browser.$$(byTestId('decoded-lock')))[0].click();
    await until(browser, 'row 0 unlocked', async () => (await lockStates(browser))[0] === '🔓 Lock');
    await (await browser.$$(byTestId('decoded-lock')))[0].click();
    await until(browser, 'row 0 locked again', async () => (await lockStates(browser))[0] === '🔒 Unlock');
    assert.equal((await notes(browser)).slice(logBefore).some((l) => l.startsWith('error')), false);
    await screenshot(browser, 'page-decoded-locked.png');

    await resizeTo(browser, 420, 700);
    await click(browser, 'narrow-tab-data');
    await until(browser, 'the decoded table in the Data tab', () => browser.$(byTestId('decoded-table')).isExisting());
    await screenshot(browser, 'page-decoded-narrow.png');
    await resizeTo(browser, 960, 640);
  });

  it('stopping the server stops the simulation first; after a new start Play is offered again', async () => {
    await click(browser, 'slave-stop');
    await until(browser, 'the stop noted', async () => (await notes(browser)).at(-1) === 'info Slave server stopped');
    assert.equal(await browser.$(byTestId('sim-play')).isExisting(), false);
    assert.equal(await browser.$(byTestId('decoded-table')).isExisting(), false);
    // The template, its live values and the locks stay.
    assert.equal(await selected(browser), 'pm5560');
    await click(browser, 'slave-start');
    await until(browser, 'Play offered', async () => (await text(browser, byTestId('sim-play'))) === '▶ Play');
    assert.equal((await lockStates(browser))[0], '🔒 Unlock');
    // The simulation was stopped, not left writing into the old table: its values hold.
    await settled(browser, 'live values that hold', () => liveTexts(browser), 600);
  });
});
