// Long tables in the real window against a pymodbus device: a block of a thousand
// registers draws only the rows in view of the tag table, and scrolling brings the others
// in with their values; the traffic monitor of a fast poll stays on its newest rows until
// the user moves up, and stays where it was left while rows keep coming. Screenshots of
// both with many rows, wide and narrow, in both appearances.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { closeWindow, openWindow, painted, screenshot, themedEnv } from '../lib/harness.mjs';
import { byTestId, click, resizeTo, setField, tableRows, text, until } from '../lib/page.mjs';
import { startSlave, stopSlave } from '../lib/slave.mjs';

const ROWS = 1000;
// Register i holds 7 * i: a row that shows another row's value is seen.
const PLAN = { holding: [{ at: 0, words: Array.from({ length: ROWS }, (_, i) => (7 * i) % 65536) }] };
const POLL_MS = 100;

const trafficSize = (browser) => browser.execute(() => window.__quorvikAutomation.store.get().traffic.size);

/** How the table around the selector stands: rows drawn, the whole height and the scroll. */
const tableShape = (browser, rowSelector, scrollerSelector) =>
  browser.execute(
    (r, s) => {
      const rows = [...document.querySelectorAll(r)];
      const scroller = rows[0]?.closest(s);
      // A row in the middle: the table's first row may carry the header's border.
      const rowHeight = rows[Math.floor(rows.length / 2)]?.offsetHeight ?? 0;
      return {
        drawn: rows.length,
        rowHeight,
        bodyHeight: rows[0]?.parentElement.getBoundingClientRect().height ?? 0,
        scrollTop: scroller?.scrollTop ?? 0,
        atEnd: scroller ? scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight <= 2 : false,
      };
    },
    rowSelector,
    scrollerSelector,
  );
const tagShape = (browser) => tableShape(browser, '[data-testid="tag-row"]', '.data-area');
const trafficShape = (browser) => tableShape(browser, '[data-testid="traffic-row"]', '.traffic-body');

const scrollTo = (browser, scrollerSelector, where) =>
  browser.execute(
    (s, w) => {
      const el = document.querySelector(s);
      el.scrollTop = w === 'end' ? el.scrollHeight : w * (el.scrollHeight - el.clientHeight);
    },
    scrollerSelector,
    where,
  );

/** The values of the drawn rows, checked against what the device holds for their addresses. */
async function rowsReadRight(browser) {
  const rows = await tableRows(browser);
  for (const [, addr, , , value] of rows) assert.equal(value, String(7 * Number(addr)), `row ${addr}`);
  return rows;
}

for (const scheme of ['light', 'dark']) {
  describe(`long tables, ${scheme}`, () => {
    let slave;
    let driver;
    let browser;

    before(async () => {
      slave = await startSlave(PLAN, 100);
      ({ driver, browser } = await openWindow(themedEnv(scheme === 'dark')));
      await resizeTo(browser, 1280, 800);
      await setField(browser, 'block-add-name', 'Long');
      await setField(browser, 'block-add-start', '0');
      await setField(browser, 'block-add-qty', String(ROWS));
      await click(browser, 'block-add');
      const tabs = await browser.$$(byTestId('block-tab'));
      for (const tab of tabs) if ((await tab.getText()).startsWith('Long ')) await tab.click();
      await setField(browser, 'tcp-port', slave.port);
      await setField(browser, 'tcp-pollInterval', POLL_MS);
      await click(browser, 'connect');
      await until(browser, 'the long block read', async () => (await tableRows(browser))[1]?.[4] === '7', 10000);
    });

    after(async () => {
      await closeWindow(driver, browser);
      if (slave) await stopSlave(slave);
    });

    it('draws the rows in view of a thousand, and the others as the table is scrolled', async () => {
      const top = await tagShape(browser);
      assert.ok(top.drawn > 10 && top.drawn < 100, `${top.drawn} rows drawn`);
      // The spacers stand for the rows not drawn, so the scroll bar is that of the whole table.
      assert.ok(Math.abs(top.bodyHeight - ROWS * top.rowHeight) <= top.rowHeight, `${top.bodyHeight} px for ${ROWS} rows of ${top.rowHeight}`);
      assert.equal((await rowsReadRight(browser))[0][1], '0');

      await scrollTo(browser, '.data-area', 0.5);
      const middle = await until(browser, 'the middle rows drawn', async () => {
        const rows = await tableRows(browser);
        return Number(rows[0][1]) > 300 && rows;
      });
      assert.ok(middle.length < 100);
      await rowsReadRight(browser);

      await scrollTo(browser, '.data-area', 'end');
      await until(browser, 'the last row drawn', async () => (await tableRows(browser)).at(-1)?.[1] === String(ROWS - 1));
      await rowsReadRight(browser);
      await screenshot(browser, `long-tags-wide-${scheme}.png`);
    });

    it('keeps the traffic on its newest rows until the user moves up, then where it was left', async () => {
      await click(browser, 'bottom-tab-traffic');
      await until(browser, 'hundreds of traffic rows', async () => (await trafficSize(browser)) >= 400, 30000);
      const following = await until(browser, 'drawn at the end', async () => {
        const s = await trafficShape(browser);
        return s.atEnd && s;
      });
      assert.ok(following.drawn < 100, `${following.drawn} rows drawn`);
      assert.equal(await browser.$(byTestId('traffic-autoscroll')).isSelected(), true);
      await screenshot(browser, `long-traffic-wide-${scheme}.png`);

      // A wheel turn up is the user's own move: the list stops following.
      await browser.execute(() => {
        const body = document.querySelector('.traffic-body');
        body.dispatchEvent(new WheelEvent('wheel', { deltaY: -120, bubbles: true }));
        body.scrollTop = Math.floor(body.scrollHeight / 3);
      });
      await until(browser, 'auto-scroll off', async () => !(await browser.$(byTestId('traffic-autoscroll')).isSelected()));
      const left = await trafficShape(browser);
      const size = await trafficSize(browser);
      // Rows that came after the move prove the list had its chance to jump back.
      await until(browser, 'more rows since', async () => (await trafficSize(browser)) >= size + 40);
      await painted(browser);
      const later = await trafficShape(browser);
      assert.equal(later.scrollTop, left.scrollTop);
      assert.equal(later.atEnd, false);
      assert.ok(later.drawn > 5 && later.drawn < 100, `${later.drawn} rows drawn where it was left`);

      await click(browser, 'traffic-autoscroll');
      await until(browser, 'at the end again', async () => (await trafficShape(browser)).atEnd);
    });

    it('draws both tables windowed in the narrow layout', async () => {
      await resizeTo(browser, 700, 800);
      await click(browser, 'narrow-tab-data');
      await until(browser, 'tag rows drawn', async () => (await tableRows(browser)).length > 0);
      await scrollTo(browser, '.data-area', 0.3);
      await until(browser, 'rows further down drawn', async () => Number((await tableRows(browser))[0]?.[1]) > 100);
      const tags = await tagShape(browser);
      assert.ok(tags.drawn < 100, `${tags.drawn} tag rows drawn`);
      assert.ok(Math.abs(tags.bodyHeight - ROWS * tags.rowHeight) <= tags.rowHeight, `${tags.bodyHeight} px for ${ROWS} rows of ${tags.rowHeight}`);
      await rowsReadRight(browser);
      await screenshot(browser, `long-tags-narrow-${scheme}.png`);

      await click(browser, 'narrow-tab-log');
      await click(browser, 'bottom-tab-traffic');
      const traffic = await until(browser, 'traffic drawn at the end', async () => {
        const s = await trafficShape(browser);
        return s.drawn > 0 && s.atEnd && s;
      });
      assert.ok(traffic.drawn < 100, `${traffic.drawn} traffic rows drawn`);
      assert.match(await text(browser, byTestId('traffic-count')), /\d/);
      await screenshot(browser, `long-traffic-narrow-${scheme}.png`);
    });
  });
}
