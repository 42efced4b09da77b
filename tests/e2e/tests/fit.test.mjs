// Layouts that never lose data, measured in the real window at four sizes in both
// appearances: the tag table's value column, control sizes of the narrow layout, the
// contrast of texts as drawn, cut texts, and the splitters after a drag past the edge
// and after the window shrinks.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { closeWindow, openWindow, screenshot, themedEnv } from '../lib/harness.mjs';
import { byTestId, click, openWrite, dragBy, gone, resizeTo, setField, tableRows, until } from '../lib/page.mjs';
import { startSlave, stopSlave } from '../lib/slave.mjs';

const SIZES = [
  [1280, 800],
  [960, 640],
  [800, 640],
  [700, 800],
];
const AA = 4.5;

const VOLTAGES = [230.5, 229.75, 231.25, 142.5, 138.25, 145.5].map((value, i) => ({ at: 2999 + 2 * i, type: 'float32', value }));

/** The tag table's columns and the room a 12-character value needs in its font. */
const tableFit = (browser) =>
  browser.execute(() => {
    const th = (key) => document.querySelector(`[data-testid="sort-${key}"]`)?.getBoundingClientRect() ?? null;
    const probe = document.createElement('span');
    probe.className = 'mono';
    probe.style.cssText = 'position: absolute; white-space: pre';
    probe.textContent = '0'.repeat(12);
    document.querySelector('[data-testid="tag-table"] td.c-value').appendChild(probe);
    const twelve = probe.getBoundingClientRect().width;
    probe.remove();
    const value = document.querySelector('[data-testid="sort-value"]');
    const names = [...document.querySelectorAll('[data-testid="tag-row"] td.c-name')];
    return {
      twelve,
      value: th('value').width,
      valueRight: th('value').right,
      valueClipped: value.scrollWidth > value.clientWidth,
      trendLeft: th('trend').left,
      name: th('name').width,
      hex: th('hex') !== null,
      type: th('type') !== null,
      namesTitled: names.every((td) => td.title === td.textContent),
      tableRight: document.querySelector('[data-testid="tag-table"]').getBoundingClientRect().right,
      areaRight: document.querySelector('[data-testid="data-area"]').getBoundingClientRect().right,
    };
  });

/** Visible controls in the narrow content (or a dialog) lower or narrower than 36 px. */
const smallControls = (browser, root) =>
  browser.execute((rootSelector) => {
    const small = [];
    for (const el of document.querySelectorAll(`${rootSelector} :is(button, select, input:not([type=checkbox]):not([type=file]))`)) {
      const r = el.getBoundingClientRect();
      if (r.width === 0 || r.height === 0) continue;
      const iconLike = el.textContent.trim().length <= 2 && el.tagName === 'BUTTON';
      if (r.height < 36 || (iconLike && r.width < 36)) {
        small.push(`${el.dataset.testid ?? el.title ?? el.textContent.trim()} ${Math.round(r.width)}x${Math.round(r.height)}`);
      }
    }
    return small;
  }, root);

/** The drawn contrast of each selected element's text (through the test build's hook). */
const contrasts = (browser, selectors) =>
  browser.execute((list) => {
    const probe = window.__quorvikAutomation.contrast;
    return Object.fromEntries(
      list.map(([name, selector, pseudo]) => {
        const el = document.querySelector(selector);
        return [name, el ? Math.round(probe(el, pseudo) * 100) / 100 : null];
      }),
    );
  }, selectors);

/** Whether a click at the middle of each splitter lands on it, and the panels' sizes. */
const splitterState = (browser) =>
  browser.execute(() => {
    const rect = (id) => document.querySelector(`[data-testid="${id}"]`).getBoundingClientRect();
    const reachable = Object.fromEntries(
      ['splitter-left', 'splitter-right', 'splitter-data'].map((id) => {
        const r = rect(id);
        const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
        return [id, hit?.dataset.testid === id];
      }),
    );
    const bottom = document.querySelector('.bottom').getBoundingClientRect();
    return {
      reachable,
      left: rect('left-panel').width,
      right: rect('right-panel').width,
      main: document.querySelector('.main-column').getBoundingClientRect().width,
      data: rect('data-area').height,
      bottom: bottom.height,
      bottomEnd: bottom.bottom,
      statusTop: rect('status-bar').top,
    };
  });

for (const scheme of ['light', 'dark']) {
  describe(`the layouts, ${scheme}`, () => {
    let driver;
    let browser;
    let slave;

    before(async () => {
      slave = await startSlave({ holding: VOLTAGES }, 240);
      ({ driver, browser } = await openWindow(themedEnv(scheme === 'dark')));
      assert.equal(await browser.execute(() => matchMedia('(prefers-color-scheme: dark)').matches), scheme === 'dark');
    });

    after(async () => {
      await closeWindow(driver, browser);
      await stopSlave(slave);
    });

    it('shows the Connect button within the first screen of the narrow layout at 700x800', async () => {
      await resizeTo(browser, 700, 800);
      const place = await browser.execute(() => {
        const content = document.querySelector('[data-testid="narrow-layout"]');
        return { button: document.querySelector('[data-testid="connect"]').getBoundingClientRect().bottom, fold: content.getBoundingClientRect().bottom, scrolled: content.scrollTop };
      });
      assert.equal(place.scrolled, 0);
      assert.ok(place.button <= place.fold, `Connect ends at ${place.button}, the first screen at ${place.fold}`);
      assert.deepEqual(await smallControls(browser, '[data-testid="narrow-layout"]'), []);
      await screenshot(browser, `fit-narrow-connect-${scheme}.png`);
      await setField(browser, 'tcp-port', slave.port);
      await click(browser, 'connect');
      await click(browser, 'narrow-tab-data');
      await until(browser, 'values', async () => (await tableRows(browser))[0]?.[4] === '230.5');
    });

    it('gives every narrow control at least 36 px: data, blocks, log, the write dialog and the template dialog', async () => {
      assert.deepEqual(await smallControls(browser, '[data-testid="narrow-layout"]'), []);
      await screenshot(browser, `fit-narrow-data-${scheme}.png`);
      await openWrite(browser, 0);
      await until(browser, 'the write dialog', () => browser.$(byTestId('write-dialog')).isExisting());
      assert.deepEqual(await smallControls(browser, '[data-testid="write-dialog"]'), []);
      await browser.keys('Escape');
      await gone(browser, 'write-dialog');
      for (const tab of ['blocks', 'log']) {
        await click(browser, `narrow-tab-${tab}`);
        assert.deepEqual(await smallControls(browser, '[data-testid="narrow-layout"]'), [], tab);
        await screenshot(browser, `fit-narrow-${tab}-${scheme}.png`);
      }
      // The slave's pager and the template dialog's rows.
      await click(browser, 'narrow-tab-connect');
      await click(browser, 'mode-slave');
      await click(browser, 'narrow-tab-data');
      assert.deepEqual(await smallControls(browser, '[data-testid="narrow-layout"]'), []);
      await click(browser, 'narrow-tab-template');
      await browser.$(byTestId('template-select')).selectByAttribute('value', '__custom__');
      await until(browser, 'the template dialog', () => browser.$(byTestId('template-dialog')).isExisting());
      await click(browser, 'def-add');
      assert.deepEqual(await smallControls(browser, '[data-testid="template-dialog"]'), []);
      await browser.keys('Escape');
      await gone(browser, 'template-dialog');
      await click(browser, 'narrow-tab-connect');
      await click(browser, 'mode-master');
    });

    for (const [w, h] of SIZES.filter(([w]) => w >= 768)) {
      it(`keeps a 12-character value in view at ${w}x${h}, Type giving way before Hex, the sort mark clear of ⊕`, async () => {
        await resizeTo(browser, w, h);
        if (!(await browser.$(`${byTestId('sort-value')} .sort-mark`).isExisting())) await click(browser, 'sort-value');
        const fit = await tableFit(browser);
        assert.ok(fit.value >= fit.twelve + 12, `value column ${fit.value} px for ${fit.twelve} px of text`);
        assert.equal(fit.valueClipped, false, '"Value ▲" fits its header');
        assert.ok(fit.valueRight <= fit.trendLeft, 'the sort mark ends before ⊕');
        assert.ok(fit.tableRight <= fit.areaRight + 0.5, 'the whole table is in the data area');
        if (fit.type) assert.equal(fit.hex, true, 'Type goes before Hex');
        assert.equal(fit.namesTitled, true);
        // The default blocks' range lines: one line each, and whole at the panel's default width.
        const ranges = await browser.execute(() =>
          [...document.querySelectorAll('.block-range')].map((e) => ({ lines: e.getBoundingClientRect().height / parseFloat(getComputedStyle(e).fontSize), cut: e.scrollWidth > e.clientWidth })),
        );
        assert.ok(ranges.every((r) => r.lines < 2), `block range lines on one line (${ranges.map((r) => r.lines.toFixed(1))} em)`);
        assert.deepEqual(ranges.filter((r) => r.cut), []);
        await screenshot(browser, `fit-wide-${w}x${h}-${scheme}.png`);
      });
    }

    it('draws its texts at WCAG AA contrast: the highlighted row, filled buttons, placeholders, ⊕', async () => {
      await resizeTo(browser, 960, 640);
      await openWrite(browser, 1);
      await until(browser, 'the write dialog', () => browser.$(byTestId('write-dialog')).isExisting());
      // Esc reaches the dialog once its field holds the focus.
      await until(browser, 'the focus in the field', () =>
        browser.execute(() => document.activeElement?.dataset.testid === 'write-value'));
      await browser.keys('Escape');
      await gone(browser, 'write-dialog');
      await browser.$$(byTestId('trend-toggle'))[2].click();
      // The resting state: the pointer off the table, whose rows change under it.
      await browser.action('pointer').move({ x: 5, y: 5 }).perform();
      const ratios = await contrasts(browser, [
        ['highlighted row, Type', 'tr.highlight td.c-type'],
        ['highlighted row, Value', 'tr.highlight td.c-value'],
        ['highlighted row, ⊕', 'tr.highlight [data-testid=trend-toggle]'],
        ['⊕ off', 'tr:not(.highlight) [data-testid=trend-toggle]:not(.on)'],
        ['⊕ on', '[data-testid=trend-toggle].on'],
        ['Disconnect', '[data-testid=disconnect]'],
        ['Add Block', '[data-testid=block-add]'],
        ['active segment', '.segmented button.active'],
        ['block range', '.block-range'],
        ['field label', '.field-label'],
      ]);
      const low = Object.entries(ratios).filter(([, r]) => !(r >= AA));
      assert.deepEqual(low, [], JSON.stringify(ratios));
      // WebKit's computed style of ::placeholder is the input's own, so the placeholder's
      // rule is drawn on a stand-in over the input's background. It must be readable and
      // must not read like an entered value.
      const look = await browser.execute(() => {
        const input = document.querySelector('[data-testid=block-add-name]');
        const rule = [...document.styleSheets].flatMap((sheet) => [...sheet.cssRules]).find((r) => r.selectorText?.includes('::placeholder'));
        const stand = document.createElement('span');
        stand.textContent = 'Block name';
        stand.style.cssText = `color: ${rule.style.color}; font-style: ${rule.style.fontStyle}; background: ${getComputedStyle(input).backgroundColor}`;
        input.parentElement.appendChild(stand);
        const drawn = getComputedStyle(stand);
        const seen = { contrast: window.__quorvikAutomation.contrast(stand), color: drawn.color, style: drawn.fontStyle, entered: getComputedStyle(input).color };
        stand.remove();
        return seen;
      });
      assert.ok(look.contrast >= AA, `placeholder ${look.contrast.toFixed(2)} : 1`);
      assert.notEqual(look.color, look.entered);
      assert.equal(look.style, 'italic');
      await screenshot(browser, `fit-contrast-${scheme}.png`);
    });

    it('shows "None" of the parity list whole, also with the left panel at its narrowest', async () => {
      await click(browser, 'disconnect');
      await until(browser, 'the Connect button', () => browser.$(byTestId('connect')).isExisting());
      await click(browser, 'transport-rtu');
      await dragBy(browser, 'splitter-left', -200, 0);
      const room = await browser.execute(() =>
        [['rtu-parity', 'None'], ['rtu-data', '8'], ['rtu-stop', '1']].map(([id, word]) => {
          const select = document.querySelector(`[data-testid=${id}]`);
          const style = getComputedStyle(select);
          const ctx = document.createElement('canvas').getContext('2d');
          ctx.font = `${style.fontWeight} ${style.fontSize} ${style.fontFamily}`;
          // The list's arrow takes up to 24 px at the right.
          return Math.floor(select.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight) - 24 - ctx.measureText(word).width);
        }),
      );
      assert.ok(room.every((r) => r >= 0), `room left for parity, data and stop: ${room} px`);
      await screenshot(browser, `fit-serial-narrowest-${scheme}.png`);
    });
  });
}

describe('the splitters', () => {
  let driver;
  let browser;

  before(async () => {
    ({ driver, browser } = await openWindow());
    await resizeTo(browser, 1280, 800);
  });

  after(() => closeWindow(driver, browser));

  const assertReachable = (s, what) => {
    assert.deepEqual(s.reachable, { 'splitter-left': true, 'splitter-right': true, 'splitter-data': true }, what);
    assert.ok(s.bottom >= 100 && s.bottomEnd <= s.statusTop + 0.5, `${what}: the bottom panel keeps ${s.bottom} px above the status bar`);
    assert.ok(s.main >= 240, `${what}: main column ${s.main} px`);
  };

  it('keep every panel and handle in the window after a drag past the edge and after the window shrinks', async () => {
    // 440 px down from 342 px ends inside the 800 px window, far below the data area's limit.
    await dragBy(browser, 'splitter-data', 0, 440);
    let s = await splitterState(browser);
    assert.equal(s.data, 800 - 42 - 24 - 4 - 100);
    assertReachable(s, 'dragged down at 1280x800');

    await dragBy(browser, 'splitter-left', 500, 0);
    await dragBy(browser, 'splitter-right', -500, 0);
    s = await splitterState(browser);
    assert.deepEqual([s.left, s.right], [400, 400]);
    await screenshot(browser, 'fit-splitters-1280.png');

    for (const [w, h] of SIZES.filter(([w]) => w >= 768).slice(1)) {
      await resizeTo(browser, w, h);
      s = await splitterState(browser);
      assertReachable(s, `shrunk to ${w}x${h}`);
      assert.equal(s.data, h - 42 - 24 - 4 - 100);
      await screenshot(browser, `fit-splitters-${w}.png`);
    }
    // The splitter still moves after the shrink: up by 100 px.
    await dragBy(browser, 'splitter-data', 0, -100);
    assert.equal((await splitterState(browser)).data, 640 - 170 - 100);

    // A wider window gives the chosen widths back.
    await resizeTo(browser, 1280, 800);
    s = await splitterState(browser);
    assert.deepEqual([s.left, s.right, s.data], [400, 400, 370]);
    assertReachable(s, 'grown back to 1280x800');
  });
});
