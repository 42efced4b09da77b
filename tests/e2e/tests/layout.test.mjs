// The window's frame: theme, About panel, splitters and their clamps, the narrow
// layout, and screenshots of both layouts in the dark and the light appearance.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { PRODUCT_BIN, closeWindow, openWindow, screenshot, themedEnv } from '../lib/harness.mjs';
import { byTestId, click, dragBy, resizeTo, setField, tableRows, text, texts, until } from '../lib/page.mjs';
import { startSlave, stopSlave } from '../lib/slave.mjs';

const width = (browser, testId) =>
  browser.execute((id) => document.querySelector(`[data-testid="${id}"]`).getBoundingClientRect().width, testId);
const height = (browser, testId) =>
  browser.execute((id) => document.querySelector(`[data-testid="${id}"]`).getBoundingClientRect().height, testId);

describe('the frame', () => {
  let driver;
  let browser;

  before(async () => {
    ({ driver, browser } = await openWindow(themedEnv(false)));
  });

  after(() => closeWindow(driver, browser));

  it('starts in master mode with the default sizes and the About panel closed', async () => {
    assert.deepEqual(
      [await width(browser, 'left-panel'), await width(browser, 'right-panel'), await height(browser, 'data-area')],
      [260, 220, 300],
    );
    assert.deepEqual(await texts(browser, `${byTestId('mode')} button`), ['Master', 'Slave']);
    assert.deepEqual(await texts(browser, `${byTestId('bottom-tabs')} button`), ['Comm Log', 'Traffic', 'Trend', 'Statistics', 'Watch', 'Functions']);
    assert.equal(await text(browser, byTestId('status-state')), 'Disconnected');
    assert.equal(await browser.$(byTestId('about')).isExisting(), false);
    assert.equal(await browser.execute(() => getComputedStyle(document.querySelector('.app')).fontSize), '13px');
  });

  it('shows the About panel with its texts; the backdrop and Close both close it', async () => {
    // The page's version is the product's: the same number the program prints.
    const version = spawnSync(PRODUCT_BIN, ['--version'], { encoding: 'utf8' }).stdout.replace(/^quorvik (\S+)\n$/, '$1');
    assert.match(version, /^\d+\.\d+\.\d+$/);
    await click(browser, 'about-open');
    const lines = await browser.execute(() =>
      [...document.querySelectorAll('[data-testid=about] > :not(div)')].map((e) => e.innerText.replace(/\n+/g, ' | ')),
    );
    assert.deepEqual(lines, [
      'Quorvik',
      `Version ${version}`,
      'Read, write, and simulate Modbus devices over TCP and over serial lines (RTU).',
      'Master Mode | Poll a Modbus TCP device or a unit on an RTU line. | Add read blocks; double-click a value or press Enter on a row to write it.',
      'Slave Mode | Run a Modbus TCP server or an RTU slave to simulate a device. | Load device templates, auto-simulate live data.',
      'Part of the Kestrane suite by Harrowind',
      'Close',
    ]);
    // The keys, one line each: the key, then what it does.
    const keys = await browser.execute(() =>
      [...document.querySelectorAll('[data-testid=about-shortcuts] dt')].map((dt) => `${dt.textContent}: ${dt.nextElementSibling.textContent}`),
    );
    assert.ok(keys.includes('F5: Connect or disconnect') && keys.includes('Delete: Remove the shown block (asks first)'), keys.join('\n'));
    await screenshot(browser, 'page-about-light.png');
    // A click inside the box keeps it open; one on the backdrop closes it.
    await browser.$(`${byTestId('about')} p`).click();
    assert.equal(await browser.$(byTestId('about')).isExisting(), true);
    await browser.action('pointer').move({ x: 20, y: 600 }).down().up().perform();
    assert.equal(await browser.$(byTestId('about')).isExisting(), false);
    await click(browser, 'about-open');
    await click(browser, 'about-close');
    assert.equal(await browser.$(byTestId('about')).isExisting(), false);
  });

  it('stops every splitter at its clamps', async () => {
    await dragBy(browser, 'splitter-left', -200, 0);
    assert.equal(await width(browser, 'left-panel'), 180);
    await dragBy(browser, 'splitter-left', 60, 0);
    assert.equal(await width(browser, 'left-panel'), 240);
    await dragBy(browser, 'splitter-left', 300, 0);
    assert.equal(await width(browser, 'left-panel'), 400);

    await dragBy(browser, 'splitter-right', 150, 0);
    assert.equal(await width(browser, 'right-panel'), 160);
    await dragBy(browser, 'splitter-right', -100, 0);
    assert.equal(await width(browser, 'right-panel'), 260);
    // With the left panel at its widest, the right one stops where the main column keeps
    // its 240 px: 960 - 400 - 240 - two 4 px splitters.
    await dragBy(browser, 'splitter-right', -250, 0);
    assert.equal(await width(browser, 'right-panel'), 312);

    await dragBy(browser, 'splitter-data', 0, -290);
    assert.equal(await height(browser, 'data-area'), 80);
    await dragBy(browser, 'splitter-data', 0, 200);
    assert.equal(await height(browser, 'data-area'), 280);
  });

  it('switches to the narrow layout below 768 px and back, keeping sizes and choices', async () => {
    await click(browser, 'mode-slave');
    await resizeTo(browser, 767);
    assert.equal(await browser.$(byTestId('narrow-layout')).isExisting(), true);
    assert.deepEqual(await texts(browser, `${byTestId('narrow-nav')} button`), ['Connect', 'Data', 'Template', 'Log']);
    assert.equal(await browser.$(`${byTestId('mode-slave')}.active`).isExisting(), true);
    await click(browser, 'mode-master');
    assert.deepEqual(await texts(browser, `${byTestId('narrow-nav')} button`), ['Connect', 'Data', 'Blocks', 'Log']);
    await resizeTo(browser, 768);
    assert.equal(await browser.$(byTestId('wide-layout')).isExisting(), true);
    // Fitted to 768 px, the right panel gives way first; a wider window gives the sizes back.
    assert.deepEqual([await width(browser, 'left-panel'), await width(browser, 'right-panel')], [360, 160]);
    await resizeTo(browser, 960);
    assert.deepEqual([await width(browser, 'left-panel'), await width(browser, 'right-panel')], [400, 312]);
  });
});

describe('screenshots', () => {
  for (const scheme of ['light', 'dark']) {
    it(`of the wide and the narrow layout, ${scheme}`, async () => {
      const slave = await startSlave(
        { holding: [230.5, 229.75, 231.25, 142.5, 138.25, 145.5].map((value, i) => ({ at: 2999 + 2 * i, type: 'float32', value })) },
        60,
      );
      let driver;
      try {
        let browser;
        ({ driver, browser } = await openWindow(themedEnv(scheme === 'dark')));
        assert.equal(await browser.execute(() => matchMedia('(prefers-color-scheme: dark)').matches), scheme === 'dark');
        const background = await browser.execute(() => getComputedStyle(document.body).backgroundColor);
        assert.equal(background, scheme === 'dark' ? 'rgb(9, 9, 11)' : 'rgb(255, 255, 255)');
        await setField(browser, 'tcp-port', slave.port);
        await click(browser, 'connect');
        await until(browser, 'values', async () => (await tableRows(browser))[0]?.[4] === '230.5');
        await screenshot(browser, `page-wide-${scheme}.png`);
        await resizeTo(browser, 420, 720);
        await click(browser, 'narrow-tab-data');
        await screenshot(browser, `page-narrow-data-${scheme}.png`);
        await click(browser, 'narrow-tab-connect');
        await screenshot(browser, `page-narrow-connect-${scheme}.png`);
        await driver.close(browser);
      } finally {
        driver?.stop();
        await stopSlave(slave);
      }
    });
  }
});
