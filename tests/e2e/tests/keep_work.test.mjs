// The work kept between starts: blocks, the port and the display come back in a new
// window on the same home after the window was closed; with a workspace file open and
// changed, closing (the close button, Ctrl+Q) asks Save / Discard / Cancel, and each
// answer does what it says to the window and to the file. Ctrl+S saves to that file.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, answerChooser, closeButton, closeWindow, isolatedEnv, openWindow, screenshot, themedEnv } from '../lib/harness.mjs';
import { byTestId, click, gone, logHas, resizeTo, setField, text, until } from '../lib/page.mjs';

const keptFile = (home) => join(home, '.local', 'state', 'quorvik', 'workspace.json');
const blockNames = (browser) => browser.execute(() => [...document.querySelectorAll('[data-testid=block-row] .block-name')].map((e) => e.textContent));
const fieldValue = (browser, id) => browser.$(byTestId(id)).getValue();
const pressed = (browser, id) => browser.$(byTestId(id)).getAttribute('aria-pressed');
const portInFile = (path) => JSON.parse(readFileSync(path, 'utf8')).connection.tcp.port;
const question = (browser) => text(browser, byTestId('close-question-message'));
const focused = (browser) => browser.execute(() => document.activeElement?.dataset.testid);

/** Waits until the kept work holds what `ok` looks for. */
async function kept(home, what, ok) {
  const deadline = Date.now() + 5000;
  for (;;) {
    const doc = existsSync(keptFile(home)) ? JSON.parse(readFileSync(keptFile(home), 'utf8')) : null;
    if (doc && ok(doc)) return doc;
    if (Date.now() > deadline) throw new Error(`the kept work never held ${what}: ${JSON.stringify(doc)?.slice(0, 400)}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

async function addBlock(browser, name, start) {
  await setField(browser, 'block-add-name', name);
  await setField(browser, 'block-add-start', start);
  await setField(browser, 'block-add-qty', '2');
  await browser.$(byTestId('block-add-type')).selectByAttribute('value', 'float32');
  await click(browser, 'block-add');
  await until(browser, `the block ${name}`, async () => (await blockNames(browser)).includes(name));
}

/** The close button pressed, and the window program gone by itself. */
async function closeAndWait(driver, browser) {
  const tree = driver.windowTree();
  await closeButton(browser);
  await driver.ended(browser, tree);
}

describe('the work kept between starts', () => {
  it('brings back the blocks, the port and the display in a new window after the window was closed', async () => {
    const { home, env } = isolatedEnv();
    let { driver, browser } = await openWindow(env);
    try {
      assert.equal(existsSync(keptFile(home)), false, 'nothing is written before anything changes');
      await addBlock(browser, 'Flow', '100');
      await setField(browser, 'tcp-port', '1502');
      await click(browser, 'format-hex');
      await click(browser, 'address-mode-prefix');
      // Closed at once: no workspace file is open, and the change still waiting is written first.
      await closeAndWait(driver, browser);
      const doc = JSON.parse(readFileSync(keptFile(home), 'utf8'));
      assert.deepEqual([doc.kind, doc.connection.tcp.port, doc.display, doc.blocks.at(-1).name, doc.workspaceFile], [
        'quorvik-workspace', 1502, { format: 'hex', addressing: 'prefix', grouping: false }, 'Flow', null,
      ]);

      browser = await driver.open();
      await logHas(browser, 'info Restored the work of the last session');
      assert.equal((await blockNames(browser)).at(-1), 'Flow');
      assert.equal(await fieldValue(browser, 'tcp-port'), '1502');
      assert.equal(await pressed(browser, 'format-hex'), 'true');
      assert.equal(await pressed(browser, 'address-mode-prefix'), 'true');
      await screenshot(browser, 'keep-work-restored.png');
      const written = statSync(keptFile(home)).mtimeMs;
      await driver.close(browser);
      assert.equal(statSync(keptFile(home)).mtimeMs, written, 'a restored window wrote the same work again');
    } finally {
      await closeWindow(driver, undefined);
    }
  });

  it('asks Save / Discard / Cancel before closing with changes to the workspace file: Cancel keeps the window, Discard leaves the file, Save writes it', async () => {
    const { home, env } = isolatedEnv();
    const file = join(home, 'plant.json');
    let { driver, browser } = await openWindow(env);
    try {
      await setField(browser, 'tcp-port', '1502');
      await answerChooser(browser, file);
      await click(browser, 'workspace-save');
      await logHas(browser, 'info Saved to ~/plant.json');
      assert.equal(portInFile(file), 1502);
      await setField(browser, 'tcp-port', '1503');
      await kept(home, 'the change and its file', (d) => d.connection.tcp.port === 1503 && d.workspaceChanged && d.workspaceFile?.name === 'plant.json');

      // Ctrl+Q asks; Esc is Cancel, and the window stays.
      await browser.keys(['Control', 'q']);
      await until(browser, 'the close question', async () => (await question(browser)) === 'Save changes to plant.json?');
      await until(browser, 'Save focused', async () => (await focused(browser)) === 'close-question-save');
      await browser.keys('Escape');
      await gone(browser, 'close-question');
      // The close button asks the same; Cancel keeps the window too.
      await closeButton(browser);
      await until(browser, 'the question again', async () => (await question(browser)) === 'Save changes to plant.json?');
      await click(browser, 'close-question-cancel');
      await gone(browser, 'close-question');
      assert.equal(driver.windowPids().length, 1, 'Cancel closed the window');
      assert.equal(portInFile(file), 1502);

      // Discard: the window closes and the file stays as it was saved.
      const saved = readFileSync(file, 'utf8');
      const tree = driver.windowTree();
      await closeButton(browser);
      await until(browser, 'the question to discard', async () => (await question(browser)) !== undefined);
      await click(browser, 'close-question-discard');
      await driver.ended(browser, tree);
      assert.equal(readFileSync(file, 'utf8'), saved);

      // The next start shows the file as saved and still knows it: Ctrl+S writes it without a chooser.
      browser = await driver.open();
      await logHas(browser, 'info Restored the work of the last session (plant.json)');
      assert.equal(await fieldValue(browser, 'tcp-port'), '1502');
      await setField(browser, 'tcp-port', '1504');
      await browser.keys(['Control', 's']);
      await logHas(browser, 'info Saved to ~/plant.json');
      assert.equal(portInFile(file), 1504);

      // Save: the file is written, then the window closes.
      await setField(browser, 'tcp-port', '1505');
      await closeButton(browser);
      await until(browser, 'the question to save', async () => (await question(browser)) !== undefined);
      await until(browser, 'Save focused', async () => (await focused(browser)) === 'close-question-save');
      const saving = driver.windowTree();
      // The window may be gone before the key's release is sent, failing the key action itself.
      await browser.keys('Enter').catch(() => {});
      await driver.ended(browser, saving);
      assert.equal(portInFile(file), 1505);
      const doc = JSON.parse(readFileSync(keptFile(home), 'utf8'));
      assert.deepEqual([doc.connection.tcp.port, doc.workspaceChanged], [1505, false]);
    } finally {
      await closeWindow(driver, undefined);
    }
  });

  it('closes anyway when the page does not answer within a few seconds, and at once when it cannot answer', async () => {
    const { env } = isolatedEnv();
    const driver = await Driver.start(env);
    try {
      for (const [hook, atMost] of [['never', 6000], ['none', 1500]]) {
        const browser = await driver.open();
        await browser.execute((h) => {
          // Held, so that the engine does not see the answer become unreachable and give up.
          window.__heldAnswer = new Promise((resolve) => (window.__heldResolve = resolve));
          window.__quorvikCloseRequested = h === 'never' ? () => window.__heldAnswer : undefined;
        }, hook);
        const tree = driver.windowTree();
        const asked = Date.now();
        await closeButton(browser);
        await driver.ended(browser, tree);
        const took = Date.now() - asked;
        assert.ok(took < atMost, `closed after ${took} ms with the hook ${hook}`);
        if (hook === 'never') assert.ok(took >= 2500, `closed after ${took} ms, before the page's time was up`);
      }
    } finally {
      driver.stop();
    }
  });

  for (const dark of [false, true]) {
    const look = dark ? 'dark' : 'light';
    it(`shows the close question in both layouts (${look})`, async () => {
      const env = themedEnv(dark);
      const file = join(env.HOME, 'line-2-pumps.json');
      let driver, browser;
      try {
        ({ driver, browser } = await openWindow(env));
        await answerChooser(browser, file);
        await browser.keys(['Control', 's']);
        await logHas(browser, 'info Saved to ~/line-2-pumps.json');
        await setField(browser, 'tcp-port', '1502');
        await until(browser, 'changed', () => browser.execute(() => window.__quorvikAutomation.store.get().workspaceChanged));
        for (const [layout, width] of [['wide', 960], ['narrow', 420]]) {
          await resizeTo(browser, width, 640);
          await closeButton(browser);
          await until(browser, 'the question', async () => (await question(browser)) === 'Save changes to line-2-pumps.json?');
          await screenshot(browser, `keep-work-close-question-${layout}-${look}.png`);
          await click(browser, 'close-question-cancel');
          await gone(browser, 'close-question');
        }
      } finally {
        await closeWindow(driver, browser);
      }
    });
  }
});
