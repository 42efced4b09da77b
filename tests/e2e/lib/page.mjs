// Reading and driving the real page by its test ids.
import { sleep } from './harness.mjs';

export const byTestId = (id) => `[data-testid="${id}"]`;

/** textContent of every match (WebDriver's visible text is empty for clipped elements). */
export function texts(browser, selector) {
  return browser.execute((sel) => [...document.querySelectorAll(sel)].map((e) => e.textContent), selector);
}

export async function text(browser, selector) {
  return (await texts(browser, selector))[0];
}

/** The communication log as "direction message" lines. */
export function logLines(browser) {
  return browser.execute(() =>
    [...document.querySelectorAll('[data-testid="log-line"]')].map(
      (e) => `${e.dataset.direction} ${e.querySelector('.log-message').textContent}`,
    ),
  );
}

/** Waits until the drawn log holds `line` ("direction message"); the error shows how it ends. */
export async function logHas(browser, line) {
  let lines = [];
  try {
    await until(browser, `log line "${line}"`, async () => (lines = await logLines(browser)).includes(line));
  } catch (e) {
    throw new Error(`${e.message}; the log ends with ${JSON.stringify(lines.slice(-8))}`);
  }
}

/**
 * The store's whole log as "direction message" lines, without the directions in `skip`.
 * The panel draws only the latest lines, and a slave under a master's load logs a line
 * per request, so skipped lines are left out in the page, not sent.
 */
export function storedLog(browser, { skip = [] } = {}) {
  return browser.execute(
    (s) =>
      window.__quorvikAutomation.store
        .get()
        .log.entries()
        .filter((e) => !s.includes(e.direction))
        .map((e) => `${e.direction} ${e.message}`),
    skip,
  );
}

/** The cells of the shown tag rows, without the trend column; a column the table left
 * out for want of room reads null. */
export function tableRows(browser) {
  return browser.execute(() =>
    [...document.querySelectorAll('[data-testid="tag-row"]')].map((tr) =>
      ['c-name', 'c-addr', 'c-hex', 'c-type', 'c-value'].map((c) => tr.querySelector(`td.${c}`)?.textContent ?? null),
    ),
  );
}

export async function until(browser, what, fn, timeout = 8000) {
  let last;
  await browser.waitUntil(
    async () => {
      last = await fn();
      return last;
    },
    { timeout, interval: 50, timeoutMsg: `${what} (last seen: ${JSON.stringify(last)})` },
  );
  return last;
}

export async function click(browser, testId) {
  await browser.$(byTestId(testId)).click();
}

export async function setField(browser, testId, value) {
  const el = browser.$(byTestId(testId));
  await el.clearValue();
  await el.setValue(String(value));
}

/** Resizes the window's content to width x height and waits for the page to see it. */
export async function resizeTo(browser, width, height = 640) {
  await browser.setWindowSize(width, height);
  await until(browser, `inner width ${width}`, async () => (await browser.execute(() => window.innerWidth)) === width);
  // The page switches layout on its resize event and draws the switch a moment later.
  const layout = width < 768 ? 'narrow' : 'wide';
  await until(browser, `the ${layout} layout`, () =>
    browser.execute((l) => document.querySelector('[data-testid="app"]')?.classList.contains(l) === true, layout),
  );
  await sleep(50);
}

/** Presses on a splitter, moves by (dx, dy) in steps and releases. */
export async function dragBy(browser, testId, dx, dy) {
  const el = await browser.$(byTestId(testId));
  const steps = 5;
  const chain = browser.action('pointer', { parameters: { pointerType: 'mouse' } }).move({ origin: el }).down({ button: 0 });
  for (let i = 1; i <= steps; i++) chain.move({ origin: 'pointer', x: Math.round(dx / steps), y: Math.round(dy / steps), duration: 10 });
  await chain.up({ button: 0 }).perform();
}

/**
 * Opens the write dialog of the i-th shown tag row: a click chooses the row (and puts the
 * keys on the table), Enter opens it. A double-click on the value does the same; the
 * blocks suite checks that, since a busy machine can space the two clicks past the
 * double-click time.
 */
export async function openWrite(browser, i) {
  const cells = await browser.$$(`${byTestId('tag-row')} td.c-value`);
  await cells[i].click();
  await browser.keys('Enter');
}

// Waits until no element with the test id is in the page. Asked of the page itself: an
// element handle taken just before the view re-renders goes stale under WebDriver.
export async function gone(browser, testId, timeout = 8000) {
  await until(
    browser,
    `${testId} to close`,
    async () => !(await browser.execute((sel) => document.querySelector(sel) !== null, byTestId(testId))),
    timeout,
  );
}

/** Answers yes to the question a removal asks, and waits until it is gone. */
export async function confirmYes(browser) {
  await until(browser, 'the confirmation', () => browser.$(byTestId('confirm-ok')).isExisting());
  await click(browser, 'confirm-ok');
  await gone(browser, 'confirm');
}
