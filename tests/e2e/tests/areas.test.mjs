// The master's areas, types and words in the real window against an independent device
// (pymodbus on loopback): blocks added, retyped, moved to another area and removed while
// connected show their new values within one poll; the Hex column shows the words as
// read; the decode view; a write refused for an input register; screenshots of the
// block editor, the table and the decode view at both layouts in both appearances.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { closeWindow, openWindow, screenshot, themedEnv } from '../lib/harness.mjs';
import { byTestId, click, openWrite, confirmYes, gone, resizeTo, setField, tableRows, text, texts, until } from '../lib/page.mjs';
import { startSlave, stopSlave } from '../lib/slave.mjs';

// Long enough that the WebDriver calls around an edit take a small part of one poll.
const POLL_MS = 1000;
const PLAN = {
  holding: [
    { at: 2999, type: 'float32', value: 230.5 },
    { at: 3005, type: 'float32', value: 142.5 },
    { at: 3007, type: 'float32', value: 138.0 },
    { at: 3009, type: 'float32', value: -0.5 },
    // A float32 written CD AB beyond the old numbering's reach.
    { at: 40001, type: 'float32', order: 'little', value: 231.7 },
    { at: 50000, type: 'uint64', order: 'big', value: '18446744073709551615' },
  ],
  input: [{ at: 30769, type: 'int32', value: -123456789 }],
  coils: [{ at: 0, bits: [1, 0, 1, 1] }],
};

const polls = async (browser) => Number((await text(browser, byTestId('status-polls'))).replace(/\D/g, ''));
const showTab = async (browser, name) => {
  const tabs = await browser.$$(byTestId('block-tab'));
  for (const tab of tabs) if ((await tab.getText()).startsWith(`${name} `)) return tab.click();
  throw new Error(`no tab ${name}`);
};
const blockIndex = async (browser, name) =>
  (await texts(browser, `${byTestId('block-row')} .block-name`)).indexOf(name);
const rowButton = async (browser, name, title) =>
  (await browser.$$(byTestId('block-row')))[await blockIndex(browser, name)].$(`button[title="${title}"]`);

async function fillBlock(browser, { name, start, qty, type, area }) {
  if (area) await browser.$(byTestId('block-add-area')).selectByAttribute('value', area);
  if (type) await browser.$(byTestId('block-add-type')).selectByAttribute('value', type);
  await setField(browser, 'block-add-name', name);
  await setField(browser, 'block-add-start', start);
  await setField(browser, 'block-add-qty', qty);
}

async function addBlock(browser, block) {
  await fillBlock(browser, block);
  await click(browser, 'block-add');
}

const editBlock = (browser, name, change) => async () => {
  await (await rowButton(browser, name, 'Edit')).click();
  await change();
};

/**
 * Runs prepare(), clicks `commit` and waits for the rows of tab `name` to read `want`:
 * shown within one poll of the click (a poll in flight then may end first).
 */
async function withinOnePoll(browser, name, prepare, commit, want) {
  await prepare();
  const before = await polls(browser);
  await click(browser, commit);
  await showTab(browser, name);
  await until(browser, `${name} rows ${JSON.stringify(want)}`, async () => {
    const rows = await tableRows(browser);
    return JSON.stringify(rows.map((r) => [r[0], r[2], r[4]])) === JSON.stringify(want);
  });
  const after = await polls(browser);
  assert.ok(after <= before + 2, `shown after ${after - before} polls`);
}

/**
 * Hooks of a describe: a pymodbus device, and a window (in `env`) that adds `blocks` and
 * connects to it, polling every POLL_MS. The window's browser is at `.browser`.
 */
function connectedWindow(env, blocks = []) {
  const ctx = {};
  before(async () => {
    ctx.slave = await startSlave(PLAN, 110);
    ({ driver: ctx.driver, browser: ctx.browser } = await openWindow(env));
    await resizeTo(ctx.browser, 1280, 800);
    for (const b of blocks) await addBlock(ctx.browser, b);
    // A block added is the one shown; the checks start from the first.
    const tabs = await ctx.browser.$$(byTestId('block-tab'));
    if (tabs.length > 0) await tabs[0].click();
    await setField(ctx.browser, 'tcp-port', ctx.slave.port);
    await setField(ctx.browser, 'tcp-pollInterval', POLL_MS);
    await click(ctx.browser, 'connect');
    await until(ctx.browser, 'values shown', async () => (await tableRows(ctx.browser))[0]?.[4] === '230.5');
  });
  after(async () => {
    await closeWindow(ctx.driver, ctx.browser);
    if (ctx.slave) await stopSlave(ctx.slave);
  });
  return ctx;
}

describe('blocks edited while connected', () => {
  const ctx = connectedWindow(undefined);
  let browser;
  let slave;
  before(() => ({ browser, slave } = ctx));

  it('polls a block added while connected, at an offset above 30000, from the next poll', async () => {
    await withinOnePoll(browser, 'Inverter', () => fillBlock(browser, { name: 'Inverter', start: '30769', qty: '1', type: 'int32', area: 'input' }), 'block-add', [
      ['Inverter_30769', '0xF8A4 0x32EB', '-123456789'],
    ]);
  });

  it('reads a retyped block in its new type from the next poll, never its old value under the new type', async () => {
    await withinOnePoll(
      browser,
      'Inverter',
      editBlock(browser, 'Inverter', () => browser.$(byTestId('block-edit-type')).selectByAttribute('value', 'uint32')),
      'block-save',
      [['Inverter_30769', '0xF8A4 0x32EB', '4171510507']],
    );
  });

  it('reads a block moved to the coils as bits, a bool block, from the next poll', async () => {
    await withinOnePoll(browser, 'Switches', () => fillBlock(browser, { name: 'Switches', start: '0', qty: '4', type: 'uint16', area: 'holding' }), 'block-add', [
      ['Switches_000', '0x0000', '0'],
      ['Switches_001', '0x0000', '0'],
      ['Switches_002', '0x0000', '0'],
      ['Switches_003', '0x0000', '0'],
    ]);
    await withinOnePoll(
      browser,
      'Switches',
      editBlock(browser, 'Switches', async () => {
        await browser.$(byTestId('block-edit-area')).selectByAttribute('value', 'coil');
        assert.equal(await browser.$(byTestId('block-edit-type')).getValue(), 'bool');
      }),
      'block-save',
      [
        ['Switches_000', '0x0001', '1'],
        ['Switches_001', '0x0000', '0'],
        ['Switches_002', '0x0001', '1'],
        ['Switches_003', '0x0001', '1'],
      ],
    );
  });

  it('reads a block in its own word order, typed as a 1-based address, and its words decode in every order', async () => {
    await click(browser, 'address-mode-prefix');
    await browser.$(byTestId('block-add-order')).selectByAttribute('value', 'little');
    // Holding 440002 is offset 40001; the field's hint says how it read it.
    await withinOnePoll(
      browser,
      'Meter',
      async () => {
        await fillBlock(browser, { name: 'Meter', start: '440002', qty: '1', type: 'float32', area: 'holding' });
        assert.equal(await text(browser, byTestId('block-add-offset')), '440002 → holding offset 40001 · FC03 40002');
      },
      'block-add',
      [['Meter_40001', '0xB333 0x4367', '231.7']],
    );
    const lines = await texts(browser, `${byTestId('block-row')} ${byTestId('block-detail')}`);
    assert.equal(lines.at(-1), 'offset 40001 · order CD AB · unit session');
    assert.equal((await tableRows(browser))[0][1], '440002');
    await click(browser, 'address-mode-offset');

    await (await browser.$$(byTestId('tag-hex')))[0].click();
    await until(browser, 'the decode view', () => browser.$(byTestId('decode-view')).isExisting());
    assert.equal(await browser.$(byTestId('write-dialog')).isExisting(), false, 'the Hex cell decodes, it opens no dialog');
    assert.equal(await text(browser, byTestId('decode-words')), '0xB333 0x4367');
    const decoded = await browser.execute(() =>
      [...document.querySelectorAll('[data-testid="decode-line"]')].map((tr) => [...tr.cells].map((td) => td.textContent)),
    );
    // Only CD AB makes a meter reading of it.
    assert.deepEqual(decoded.find((l) => l[0] === 'float32'), ['float32', '-4.173799e-8', '231.7', '8.35412e-8', '9.218151e+23']);
    assert.deepEqual(decoded.find((l) => l[0] === 'uint16'), ['uint16', '45875', '45875', '45875', '45875']);
    assert.deepEqual(decoded.find((l) => l[0] === 'uint64'), ['uint64', '—', '—', '—', '—']);
    await click(browser, 'decode-close');
    await gone(browser, 'decode-view');
  });

  it('shows a 64-bit counter to the last digit', async () => {
    await withinOnePoll(browser, 'Counter', () => fillBlock(browser, { name: 'Counter', start: '50000', qty: '1', type: 'uint64', area: 'holding' }), 'block-add', [
      ['Counter_50000', '0xFFFF 0xFFFF 0xFFFF 0xFFFF', '18446744073709551615'],
    ]);
  });

  it('refuses a write to an input register in the dialog, sending nothing', async () => {
    await showTab(browser, 'Inverter');
    const writes = slave.writes.length;
    await openWrite(browser, 0);
    await until(browser, 'the write dialog', () => browser.$(byTestId('write-dialog')).isExisting());
    assert.equal(await text(browser, byTestId('write-readonly')), 'Input registers are read-only: nothing is sent.');
    assert.equal(await browser.$(byTestId('write-submit')).isEnabled(), false);
    await click(browser, 'write-cancel');
    assert.equal(slave.writes.length, writes);
  });

  it('removing the first block leaves every row its own value, before and after a write', async () => {
    await (await rowButton(browser, 'Voltage', 'Remove')).click();
    await confirmYes(browser);
    await showTab(browser, 'Current');
    const currents = [
      ['Current_3005', '0x430E 0x8000', '142.5'],
      ['Current_3007', '0x430A 0x0000', '138'],
      ['Current_3009', '0xBF00 0x0000', '-0.5'],
    ];
    const shown = async () => (await tableRows(browser)).map((r) => [r[0], r[2], r[4]]);
    assert.deepEqual(await shown(), currents);
    await openWrite(browser, 1);
    await until(browser, 'the write dialog', () => browser.$(byTestId('write-dialog')).isExisting());
    await setField(browser, 'write-value', '138');
    await click(browser, 'write-submit');
    await gone(browser, 'write-dialog');
    assert.deepEqual(slave.writes.at(-1), { start: 3007, words: [0x430a, 0x0000] });
    const after = await polls(browser);
    await until(browser, 'two more polls', async () => (await polls(browser)) >= after + 2);
    assert.deepEqual(await shown(), currents);
  });
});

// Screenshots for a person to look at: the block editor, the table's raw words and the
// decode view, wide and narrow, light and dark.
for (const scheme of ['light', 'dark']) {
  describe(`the words and the decode view, ${scheme}`, () => {
    const ctx = connectedWindow(themedEnv(scheme === 'dark'), [
      { name: 'Inverter', start: '30769', qty: '1', type: 'int32', area: 'input' },
      { name: 'Meter', start: '40001', qty: '1', type: 'float32', area: 'holding' },
      { name: 'Switches', start: '0', qty: '4', type: 'bool', area: 'coil' },
    ]);
    let browser;
    before(() => ({ browser } = ctx));

    it('wide: the block editor, the raw words and the decode view', async () => {
      await showTab(browser, 'Meter');
      await until(browser, 'the Meter words', async () => (await tableRows(browser))[0]?.[2] === '0xB333 0x4367');
      await (await browser.$$(byTestId('tag-hex')))[0].click();
      await until(browser, 'the decode view', () => browser.$(byTestId('decode-table')).isExisting());
      await (await rowButton(browser, 'Meter', 'Edit')).click();
      await browser.$(byTestId('block-edit-order')).selectByAttribute('value', 'little');
      await screenshot(browser, `areas-wide-${scheme}.png`);
      await click(browser, 'block-save');
      await until(browser, 'Meter in CD AB', async () => (await tableRows(browser))[0]?.[4] === '231.7');
      await screenshot(browser, `areas-wide-decoded-${scheme}.png`);
    });

    it('narrow: the block editor, the raw words and the decode view', async () => {
      await resizeTo(browser, 700, 800);
      await click(browser, 'narrow-tab-connect');
      await click(browser, 'address-mode-prefix');
      await click(browser, 'narrow-tab-blocks');
      await browser.$(byTestId('block-add-area')).selectByAttribute('value', 'input');
      await setField(browser, 'block-add-start', '330770');
      await browser.$(byTestId('block-add-form')).scrollIntoView({ block: 'end' });
      assert.equal(await text(browser, byTestId('block-add-offset')), '330770 → input offset 30769 · FC04 30770');
      await screenshot(browser, `areas-narrow-blocks-${scheme}.png`);
      await click(browser, 'narrow-tab-data');
      // The block tabs name their starts as the option shows addresses.
      assert.deepEqual((await texts(browser, byTestId('block-tab'))).slice(-3), ['Inverter 330770', 'Meter 440002', 'Switches 00001']);
      await until(browser, 'the decode view', () => browser.$(byTestId('decode-table')).isExisting());
      await screenshot(browser, `areas-narrow-data-${scheme}.png`);
    });
  });
}
