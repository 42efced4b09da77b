// The work by keyboard and the window that fits it, in both appearances at 1366x768 and
// 1920x1080: a keyboard-only run (connect, add a block, write a value, start the logger)
// with no pointer event against pymodbus, which records the write; the write dialog's
// facts and its 06/16 choice; the window keys and their list in About; the trend of a
// quorvik-sim device on two axes with its legend and hover readout; and screenshots
// whose texts are checked as present, not cut and not overlapping.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { answerChooser, closeWindow, freePort, openWindow, PRODUCT_BIN, screenshot, themedEnv, withTimeout } from '../lib/harness.mjs';
import { byTestId, click, gone, resizeTo, setField, tableRows, text, texts, until } from '../lib/page.mjs';
import { startSlave, stopSlave } from '../lib/slave.mjs';

const SIZES = [
  [1366, 768],
  [1920, 1080],
];

/** Presses Tab until the element with the test id has the focus; gives the presses it took. */
async function tabTo(browser, testId, most = 80) {
  for (let presses = 1; presses <= most; presses++) {
    await browser.keys('Tab');
    if (await browser.execute((id) => document.activeElement?.dataset.testid === id, testId)) return presses;
  }
  throw new Error(`${testId} not reached in ${most} Tabs`);
}

const focused = (browser) => browser.execute(() => document.activeElement?.dataset.testid ?? document.activeElement?.tagName);

/** Types a text key by key: the driver drops a key repeated within one action. */
async function type(browser, value) {
  for (const key of String(value)) await browser.keys(key);
}

/** Replaces a focused field's text by keys alone. */
async function typeOver(browser, value) {
  await browser.keys(['Control', 'a']);
  await browser.keys('Backspace');
  await type(browser, value);
}

/**
 * Texts in `selectors` that are cut (wider than their box), empty, or whose box overlaps a
 * sibling's among the same selector's matches.
 */
const layoutFaults = (browser, selectors) =>
  browser.execute((list) => {
    const faults = [];
    for (const selector of list) {
      // The content of a closed <details> keeps boxes in WebKit, stacked where the section
      // folds, though nothing of it is drawn.
      const drawn = (e) => e.getClientRects().length > 0 && !e.closest('details:not([open]) > :not(summary)');
      const els = [...document.querySelectorAll(selector)].filter(drawn);
      if (els.length === 0) faults.push(`${selector}: none shown`);
      const boxes = els.map((e) => e.getBoundingClientRect());
      els.forEach((e, i) => {
        if (e.textContent.trim() === '') faults.push(`${selector}[${i}]: empty`);
        if (e.scrollWidth > e.clientWidth + 1) faults.push(`${selector}[${i}] cut: "${e.textContent.trim()}" ${e.scrollWidth} > ${e.clientWidth}`);
        for (let j = i + 1; j < els.length; j++) {
          const a = boxes[i];
          const b = boxes[j];
          const overlap = Math.min(a.right, b.right) - Math.max(a.left, b.left) > 1 && Math.min(a.bottom, b.bottom) - Math.max(a.top, b.top) > 1;
          if (overlap && !els[i].contains(els[j]) && !els[j].contains(els[i])) faults.push(`${selector}[${i}] overlaps [${j}]`);
        }
      });
    }
    return faults;
  }, selectors);

/** Starts the built quorvik-sim with the power meter on a free loopback port; resolves once it listens. */
async function startSim() {
  const port = await freePort();
  const child = spawn(join(dirname(PRODUCT_BIN), 'quorvik-sim'), ['--template', 'pm5560', '--port', String(port), '--bind', '127.0.0.1', '--quiet', '--interval', '200'], {
    stdio: ['ignore', 'ignore', 'pipe'],
  });
  let stderr = '';
  child.stderr.on('data', (d) => (stderr += d));
  const { connect } = await import('node:net');
  const listening = async () => {
    for (;;) {
      if (child.exitCode !== null) throw new Error(`quorvik-sim exited: ${stderr}`);
      const ok = await new Promise((r) => {
        const s = connect(port, '127.0.0.1', () => (s.destroy(), r(true)));
        s.on('error', () => r(false));
      });
      if (ok) return;
      await new Promise((r) => setTimeout(r, 50));
    }
  };
  await withTimeout(listening(), 10000, 'quorvik-sim listening');
  return { child, port };
}

for (const scheme of ['light', 'dark']) {
  describe(`writing by keyboard, ${scheme}`, () => {
    let driver;
    let browser;
    let slave;

    before(async () => {
      slave = await startSlave({ holding: [{ at: 100, words: [7] }, { at: 101, words: [8] }] }, 240);
      ({ driver, browser } = await openWindow(themedEnv(scheme === 'dark')));
      await resizeTo(browser, 1366, 768);
      // Every pointer event the page sees from here on: the run must cause none.
      await browser.execute(() => {
        window.__pointerEvents = 0;
        for (const type of ['pointerdown', 'mousedown', 'pointerup', 'mouseup', 'wheel']) document.addEventListener(type, () => window.__pointerEvents++, true);
      });
    });

    after(async () => {
      await closeWindow(driver, browser);
      await stopSlave(slave);
    });

    it('connects, adds a block, writes a value with the function chosen and starts the logger with keys alone', async () => {
      // The connection comes first: the port is a few Tabs from the start of the page.
      const toHost = await tabTo(browser, 'tcp-host');
      await typeOver(browser, '127.0.0.1');
      await browser.keys('Tab');
      assert.equal(await focused(browser), 'tcp-port');
      await typeOver(browser, slave.port);
      console.log(`# Tabs from the page's start to Host: ${toHost}, to Port: ${toHost + 1}`);
      // About, the two mode buttons, the device list's Add, Duplicate, polling check and
      // rename (its remove is off for the last device), the two transports, the reconnect
      // check and its delay.
      assert.ok(toHost <= 14, `Host is ${toHost} Tabs away`);

      await browser.keys('F5');
      await until(browser, 'connected', () => browser.execute(() => window.__quorvikAutomation.store.get().session.connected));

      // A block of two holding registers at offset 100, named by keys; Enter in the form adds it.
      await tabTo(browser, 'block-add-name');
      await type(browser, 'Setpoints');
      await browser.keys('Tab');
      // The Start field's hint is no tooltip over it while it is edited, and is back after.
      const hint = () => browser.execute(() => [document.querySelector('[data-testid=block-add-start]').title, document.activeElement.getAttribute('aria-description')]);
      const [shownWhileEdited, described] = await hint();
      assert.equal(shownWhileEdited, '');
      assert.match(described, /offset/i);
      await typeOver(browser, 100);
      await browser.keys('Tab');
      assert.match((await hint())[0], /offset/i);
      await typeOver(browser, 2);
      await browser.keys('Tab');
      assert.equal(await focused(browser), 'block-add-type');
      // U steps through the u-types of the list until it shows uint16.
      for (let i = 0; i < 4 && (await browser.execute(() => window.__quorvikAutomation.store.get().blockEditor.type)) !== 'uint16'; i++) await browser.keys('u');
      await browser.keys('Enter');
      await until(browser, 'the new block shown', async () => {
        const s = await browser.execute(() => {
          const st = window.__quorvikAutomation.store.get();
          return JSON.stringify({ selected: st.selectedBlock, last: st.blocks.at(-1), form: st.blockEditor, focus: document.activeElement?.dataset.testid });
        });
        const seen = JSON.parse(s);
        return seen.last.name === 'Setpoints' && seen.last.type === 'uint16' && seen.selected === 6 ? seen : s;
      });
      let rows;
      await until(browser, 'its rows read', async () => (rows = await tableRows(browser)).map((r) => r[4]).join(',') === '7,8').catch((e) => {
        throw new Error(`${e.message}: ${JSON.stringify(rows)}`);
      });

      // Ctrl+F finds the second row; Enter goes on to the rows found and Enter there writes.
      await browser.keys(['Control', 'f']);
      await until(browser, 'the find field focused', async () => (await focused(browser)) === 'tag-find');
      await type(browser, '101');
      await browser.keys('Enter');
      assert.equal(await focused(browser), 'tag-table');
      await browser.keys('Enter');
      await browser.$(byTestId('write-dialog')).waitForExist({ timeout: 3000 });
      assert.equal(await focused(browser), 'write-value');
      assert.match(await text(browser, byTestId('write-device')), new RegExp(`^127\\.0\\.0\\.1:${slave.port} unit 1$`));
      assert.equal(await text(browser, byTestId('write-address')), '101');
      assert.deepEqual(await browser.execute(() => [...document.querySelectorAll('[data-testid=write-function] option')].map((o) => o.textContent)), [
        '16 Write Multiple Registers',
        '06 Write Single Register',
      ]);
      await typeOver(browser, 513);
      assert.equal(await text(browser, byTestId('write-words')), '0x0201');
      // 06 picked by keys: back to the function list, 0 selects it, on to the value again.
      await browser.keys(['Shift', 'Tab']);
      await browser.keys(['Shift', 'Tab']);
      assert.equal(await focused(browser), 'write-function');
      await browser.keys('0');
      await until(browser, '06 chosen', async () => (await browser.$(byTestId('write-function')).getValue()) === '6');
      await tabTo(browser, 'write-value', 3);
      await screenshot(browser, `keyboard-write-dialog-${scheme}.png`);
      assert.deepEqual(await layoutFaults(browser, ['[data-testid=write-facts] dd', '[data-testid=write-facts] dt', '[data-testid=write-dialog] h2']), []);
      await browser.keys('Enter');
      await gone(browser, 'write-dialog', 5000);
      await until(browser, 'the slave got 513 at 101', () => slave.writes.some((w) => w.start === 101 && w.words[0] === 513));
      await until(browser, 'with function 06 on the wire', () =>
        browser.execute(() => {
          const ring = window.__quorvikAutomation.store.get().traffic;
          return ring.slice().some((r) => r.functionCode === 6 && r.address === 101);
        }),
      );

      // The logger starts from its button, reached by Tab; the chooser is answered by the test build.
      const folder = mkdtempSync(join(tmpdir(), 'quorvik-keys-'));
      await answerChooser(browser, join(folder, 'keys.csv'));
      await tabTo(browser, 'logger-start');
      await browser.keys('Enter');
      await until(browser, 'the logger running', async () => (await browser.$$(byTestId('logger-stop'))).length === 1);
      await until(browser, 'rows in the file', () => readFileSync(join(folder, 'keys.csv'), 'utf8').split('\n').length >= 3, 10000);

      assert.equal(await browser.execute(() => window.__pointerEvents), 0, 'no pointer event during the keyboard run');
    });

    it('removes the shown block with Delete after its question, and lists the keys in About', async () => {
      await browser.execute(() => document.activeElement?.blur());
      const before = await browser.execute(() => window.__quorvikAutomation.store.get().blocks.length);
      await browser.keys('Delete');
      await until(browser, 'the question', () => browser.$(byTestId('confirm')).isExisting());
      assert.match(await text(browser, '.confirm-message'), /^Remove the block "Setpoints"\?$/);
      await browser.keys('Escape');
      await gone(browser, 'confirm');
      assert.equal(await browser.execute(() => window.__quorvikAutomation.store.get().blocks.length), before);

      await tabTo(browser, 'about-open');
      await browser.keys('Enter');
      await until(browser, 'the About panel', () => browser.$(byTestId('about')).isExisting());
      const keys = await texts(browser, '[data-testid=about-shortcuts] dt');
      for (const k of ['F5', 'Ctrl+S', 'Ctrl+O', 'Ctrl+Q', 'Ctrl+F', 'Delete']) assert.ok(keys.includes(k), `${k} in ${keys}`);
      assert.match(await text(browser, byTestId('about-transports')), /TCP and over serial lines \(RTU\)/);
      await screenshot(browser, `keyboard-about-${scheme}.png`);
      assert.deepEqual(await layoutFaults(browser, ['[data-testid=about-shortcuts] dt', '[data-testid=about-shortcuts] dd']), []);
      await browser.keys('Escape');
      await gone(browser, 'about');
    });

    it('shows every control of the side panel within the first screen, with a visible focus ring', async () => {
      for (const [w, h] of SIZES) {
        await resizeTo(browser, w, h);
        const place = await browser.execute(() => {
          const panel = document.querySelector('[data-testid=left-panel]').getBoundingClientRect();
          const bottom = (id) => document.querySelector(`[data-testid="${id}"]`)?.getBoundingClientRect().bottom ?? Infinity;
          return { fold: panel.bottom, connect: bottom('disconnect'), logger: bottom('logger') };
        });
        assert.ok(place.connect <= place.fold && place.logger <= place.fold, `${w}x${h}: ${JSON.stringify(place)}`);
        // A button and a segment of the mode switch show a ring when the keyboard is on them.
        for (const id of ['disconnect', 'about-open']) {
          // About is reached round the whole page: past the device list, the table and every tab.
          await tabTo(browser, id, 200);
          const ring = await browser.execute(() => {
            const s = getComputedStyle(document.activeElement);
            return { style: s.outlineStyle, width: parseFloat(s.outlineWidth) };
          });
          assert.ok(ring.style !== 'none' && ring.width >= 2, `the focus ring on ${id}: ${JSON.stringify(ring)}`);
        }
        await browser.keys('Tab');
        const segment = await browser.execute(() => {
          const s = getComputedStyle(document.activeElement);
          return { style: s.outlineStyle, width: parseFloat(s.outlineWidth), in: document.activeElement.closest('[data-testid=mode]') !== null };
        });
        assert.ok(segment.in && segment.style !== 'none' && segment.width >= 2, `the focus ring on a mode segment: ${JSON.stringify(segment)}`);
        await screenshot(browser, `keyboard-window-${w}x${h}-${scheme}.png`);
        assert.deepEqual(await layoutFaults(browser, ['[data-testid=status-state]', '[data-testid=block-tab]', '.left-panel .field-label']), []);
      }
    });
    it('fits the narrow layout too, and removes every block with one action after one question', async () => {
      await resizeTo(browser, 420, 780);
      await click(browser, 'narrow-tab-data');
      await screenshot(browser, `keyboard-narrow-data-${scheme}.png`);
      assert.deepEqual(await layoutFaults(browser, ['[data-testid=block-tab]', '[data-testid=narrow-nav] button', '[data-testid=sort-name]']), []);
      await click(browser, 'narrow-tab-blocks');
      const count = await browser.execute(() => window.__quorvikAutomation.store.get().blocks.length);
      await tabTo(browser, 'blocks-remove-all');
      await browser.keys('Enter');
      await until(browser, 'the question', () => browser.$(byTestId('confirm')).isExisting());
      assert.equal(await text(browser, '.confirm-message'), `Remove all ${count} blocks? Their tags stop being polled.`);
      await screenshot(browser, `keyboard-narrow-remove-all-${scheme}.png`);
      // The question's Remove All has the focus: Enter answers it.
      await until(browser, 'Remove All focused', async () => (await focused(browser)) === 'confirm-ok');
      await browser.keys('Enter');
      await gone(browser, 'confirm');
      assert.equal(await browser.execute(() => window.__quorvikAutomation.store.get().blocks.length), 0);
      await resizeTo(browser, 1366, 768);
    });
  });

  describe(`the trend per unit, ${scheme}`, () => {
    let driver;
    let browser;
    let sim;

    before(async () => {
      sim = await startSim();
      ({ driver, browser } = await openWindow(themedEnv(scheme === 'dark')));
    });

    after(async () => {
      await closeWindow(driver, browser);
      sim?.child.kill('SIGTERM');
    });

    it('draws volts and amps on two axes with a legend, a hover readout, a zoom that holds until Reset, and a PNG with its heading', async () => {
      await resizeTo(browser, 1366, 768);
      await setField(browser, 'tcp-host', '127.0.0.1');
      await setField(browser, 'tcp-port', sim.port);
      await click(browser, 'connect');
      await until(browser, 'values from the simulator', async () => (await tableRows(browser))[0]?.[4] !== '—', 10000);
      await click(browser, 'bottom-tab-trend');
      // Voltage (first tab's first row) and Current (second tab's first row).
      await (await browser.$$(byTestId('trend-toggle')))[0].click();
      await (await browser.$$(byTestId('block-tab')))[1].click();
      await (await browser.$$(byTestId('trend-toggle')))[0].click();
      // Units come with the tags from the register map; here they are given to the two series directly.
      await browser.execute(() => {
        const store = window.__quorvikAutomation.store;
        store.set({ trends: store.get().trends.map((t, i) => ({ ...t, unit: i === 0 ? 'V' : 'A' })) });
      });
      await until(browser, 'ten samples', () => browser.execute(() => window.__quorvikAutomation.store.get().trends.every((t) => t.points.length >= 10)), 15000);
      assert.deepEqual(await texts(browser, byTestId('trend-chip')), ['Voltage_2999 (V, right axis)×', 'Current_3005 (A, left axis)×']);
      // Both axes drawn: the chart's price-axis canvases on either side hold labels.
      const axes = await browser.execute(() => {
        const tables = document.querySelectorAll('[data-testid=trend-chart] table tr:first-child > td');
        return [...tables].map((td) => Math.round(td.getBoundingClientRect().width));
      });
      assert.ok(axes.length === 3 && axes[0] > 20 && axes[2] > 20, `the left and right axes are drawn: ${axes}`);

      for (const [w, h] of SIZES) {
        await resizeTo(browser, w, h);
        const chart = await browser.$(byTestId('trend-chart'));
        await chart.moveTo();
        await until(browser, 'the hover readout', () => browser.$(byTestId('trend-readout')).isExisting());
        const readout = await texts(browser, '.trend-readout-line');
        assert.equal(readout.length, 2, readout.join(' | '));
        assert.match(readout[0], /^Voltage_2999\d+(\.\d+)? V$/);
        assert.match(readout[1], /^Current_3005\d+(\.\d+)? A$/);
        await screenshot(browser, `trend-${w}x${h}-${scheme}.png`);
        assert.deepEqual(await layoutFaults(browser, ['[data-testid=trend-chip]', '.trend-readout-line', '.trend-exports .mini']), []);
      }

      // A zoom holds the view against new points; Reset follows them again.
      await click(browser, 'trend-zoom-in');
      assert.equal(await browser.$(byTestId('trend-chart')).getAttribute('data-follow'), 'false');
      assert.equal(await browser.$(byTestId('trend-reset')).isEnabled(), true);
      await click(browser, 'trend-reset');
      assert.equal(await browser.$(byTestId('trend-chart')).getAttribute('data-follow'), 'true');

      const folder = mkdtempSync(join(tmpdir(), 'quorvik-trend-'));
      await answerChooser(browser, join(folder, 'trend.png'));
      await click(browser, 'trend-export-png');
      await until(browser, 'the PNG saved', () => browser.execute(() => window.__quorvikAutomation.store.get().log.entries().some((e) => e.message.startsWith('Saved to ') && e.message.endsWith('trend.png'))));
      assert.equal(await text(browser, byTestId('trend-notice')), `Saved to ${join(folder, 'trend.png')}`);
      const png = readFileSync(join(folder, 'trend.png'));
      const chartHeight = await browser.execute(() => Math.round(document.querySelector('[data-testid=trend-chart]').getBoundingClientRect().height * devicePixelRatio));
      // The heading (title, range, legend) stands above the chart: the picture is taller than it.
      assert.ok(png.readUInt32BE(20) >= chartHeight + 50, `${png.readUInt32BE(20)} tall for a chart of ${chartHeight}`);
    });
  });
}
