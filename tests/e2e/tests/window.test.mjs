// The window itself: title and size, embedded assets, a command's round trip through
// the page's bridge, event delivery, what the page may not load or open, and local
// storage across a restart.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { join } from 'node:path';
import {
  ARTIFACTS,
  START_URI,
  captureScreen,
  closeWindow,
  emitEvents,
  invoke,
  openWindow,
  screenshot,
} from '../lib/harness.mjs';
import { byTestId, click, text, texts, until } from '../lib/page.mjs';

describe('the window', () => {
  let driver;
  let browser;

  before(async () => {
    ({ driver, browser } = await openWindow());
  });

  after(() => closeWindow(driver, browser));

  it('opens at 960x640 titled Quorvik with the page served from the binary', async () => {
    assert.equal(await browser.getTitle(), 'Quorvik');
    assert.equal(await browser.getUrl(), START_URI);
    const rect = await browser.getWindowRect();
    assert.deepEqual([rect.width, rect.height], [960, 640]);
    // The script rendered the view and the stylesheet (a separate embedded file) applies.
    const loaded = await browser.execute(() => ({
      scripts: [...document.scripts].map((s) => s.src),
      sheets: document.styleSheets.length,
      headerHeight: document.querySelector('.header').getBoundingClientRect().height,
    }));
    assert.ok(loaded.scripts.every((src) => src.startsWith('app://localhost/assets/')), loaded.scripts.join());
    assert.ok(loaded.sheets >= 1);
    assert.equal(loaded.headerHeight, 42);
  });

  it('paints without the trend, slave and simulator code and draws those views once it has loaded', async () => {
    // The page's own document names only its entry chunk; the others come by import().
    const named = await browser.execute(() =>
      [...document.querySelectorAll('script[src], link[rel="modulepreload"]')].map((e) => e.src || e.href),
    );
    assert.ok(named.length > 0 && named.every((src) => /\/assets\/index-[^/]+\.js$/.test(src)), named.join());

    await click(browser, 'bottom-tab-trend');
    await until(browser, 'the trend view', async () => (await text(browser, byTestId('trend-empty'))) !== undefined);
    await click(browser, 'mode-slave');
    await until(browser, 'the slave settings', async () => (await texts(browser, byTestId('slave-start'))).length === 1);
    await until(browser, 'the slave data view', async () => (await texts(browser, byTestId('slave-data'))).length === 1);
    await until(browser, 'the template panel', async () => (await texts(browser, byTestId('template-select'))).length === 1);
    const chunks = await browser.execute(() => ({
      placeholders: document.querySelectorAll('[data-testid="lazy-view"]').length,
      // The simulator's stylesheet came with its chunk.
      templateStyled: getComputedStyle(document.querySelector('[data-testid="template-select"]')).width !== 'auto',
    }));
    assert.deepEqual(chunks, { placeholders: 0, templateStyled: true });
    await screenshot(browser, 'window-lazy-views.png');
    await click(browser, 'mode-master');
    await click(browser, 'bottom-tab-log');
  });

  it('hands a command error text from the back end to the caller unchanged', async () => {
    assert.deepEqual(await invoke(browser, 'list_usb_devices', {}), { err: 'Command list_usb_devices not found' });
    assert.deepEqual(await invoke(browser, 'write_tag', {}), {
      err: 'invalid args `tag` for command `write_tag`: command write_tag missing required key tag',
    });
    await screenshot(browser, 'window-page.png');
    await captureScreen(join(ARTIFACTS, 'window-screen.png'));
  });

  it('answers concurrent calls each with its own reply', async () => {
    const names = Array.from({ length: 40 }, (_, i) => `no_such_command_${i}`);
    const replies = await browser.execute(
      (list) =>
        Promise.all(list.map((n) => window.__quorvikAutomation.invoke(n, {}).then(() => 'resolved', (e) => e))),
      names,
    );
    assert.deepEqual(
      replies,
      names.map((n) => `Command ${n} not found`),
    );
  });

  it('settles malformed messages with an error and keeps serving', async () => {
    const answers = await browser.execute(() => {
      const post = (m) => window.webkit.messageHandlers.quorvik.postMessage(m).then(String, (e) => `rejected ${e}`);
      return Promise.all([
        post('not json'),
        post('{"cmd":42}'),
        post('{"cmd":"connect","args":[1]}'),
        post('[]'),
        post(7),
        post({ cmd: 'connect' }),
      ]);
    });
    for (const a of answers) assert.match(a, /^\{"err":"Malformed call: /, a);
    assert.deepEqual(await invoke(browser, 'detect_baud_rate', {}), { err: 'Command detect_baud_rate not found' });
  });

  it('delivers back-end events to page listeners in emission order', async () => {
    await browser.execute(() => {
      window.__seenEvents = [];
      for (const name of ['traffic-log', 'slave-log'])
        window.__quorvikAutomation.listen(name, (p) => window.__seenEvents.push(`${name} ${JSON.stringify(p)}`));
    });
    assert.deepEqual(await emitEvents(browser, 'traffic-log', 3, { direction: 'tx' }), { ok: 3 });
    assert.deepEqual(await emitEvents(browser, 'slave-log', 2, { function_code: 3 }), { ok: 2 });
    await browser.waitUntil(async () => (await browser.execute(() => window.__seenEvents.length)) === 5, {
      timeout: 5000,
      timeoutMsg: 'five events did not arrive',
    });
    assert.deepEqual(await browser.execute(() => window.__seenEvents), [
      'traffic-log {"direction":"tx","seq":0}',
      'traffic-log {"direction":"tx","seq":1}',
      'traffic-log {"direction":"tx","seq":2}',
      'slave-log {"function_code":3,"seq":0}',
      'slave-log {"function_code":3,"seq":1}',
    ]);

    // A burst: every event arrives, once, in order, and unsubscribing stops delivery: the
    // ten events that reach a listener added after the stop do not reach the stopped one.
    const burst = await browser.execute(async () => {
      const seqs = [];
      const stop = window.__quorvikAutomation.listen('bench-burst', (p) => seqs.push(p.seq));
      const post = (c) =>
        window.webkit.messageHandlers.quorvikTest.postMessage(JSON.stringify({ op: 'emit', event: 'bench-burst', count: c }));
      const arrived = async (list, n) => {
        const deadline = Date.now() + 5000;
        while (list.length < n && Date.now() < deadline) await new Promise((r) => setTimeout(r, 10));
      };
      await post(20000);
      await arrived(seqs, 20000);
      const ordered = seqs.every((s, i) => s === i);
      stop();
      const later = [];
      const stopLater = window.__quorvikAutomation.listen('bench-burst', (p) => later.push(p.seq));
      await post(10);
      await arrived(later, 10);
      stopLater();
      return { count: seqs.length, ordered, later: later.length };
    });
    assert.deepEqual(burst, { count: 20000, ordered: true, later: 10 });
  });

  it('refuses navigation, new windows and loads from anywhere but the app', async () => {
    const hits = [];
    const server = createServer((req, res) => {
      hits.push(req.url);
      res.end('<title>elsewhere</title>');
    });
    await new Promise((r) => server.listen(0, '127.0.0.1', r));
    const base = `http://127.0.0.1:${server.address().port}`;
    try {
      await browser.execute((b) => {
        window.__violations = [];
        document.addEventListener('securitypolicyviolation', (e) => window.__violations.push(`${e.effectiveDirective} ${e.blockedURI}`));
        const img = document.createElement('img');
        img.src = `${b}/image.png`;
        document.body.append(img);
        const frame = document.createElement('iframe');
        frame.src = `${b}/frame`;
        document.body.append(frame);
        fetch(`${b}/fetch`).catch(() => {});
        window.__popup = window.open(`${b}/popup`);
        location.href = `${b}/navigate`;
      }, base);
      // Each try is seen stopped before the server's silence counts: by the content policy
      // (a violation event names the directive and the address; a frame's comes as its
      // origin only), or by the window's guard (window.open answered null, or its "refused"
      // line in the window's log).
      await until(browser, 'every try stopped', async () => {
        const [violations, popupRefused] = await browser.execute(() => [window.__violations, window.__popup === null]);
        return (
          violations.includes(`img-src ${base}/image.png`) &&
          violations.includes(`frame-src ${base}`) &&
          violations.includes(`connect-src ${base}/fetch`) &&
          (popupRefused || driver.log.includes(`refused to open a window for ${base}/popup`)) &&
          driver.log.includes(`refused navigation to ${base}/navigate`)
        );
      });
      const direct = await browser.execute(() => {
        const a = document.createElement('a');
        a.href = 'app://localhost/elsewhere.html';
        return a.href;
      });
      assert.equal(direct, 'app://localhost/elsewhere.html');
      assert.equal(await browser.getUrl(), START_URI);
      assert.equal((await browser.getWindowHandles()).length, 1);
      assert.deepEqual(hits, []);
      // WebDriver's own navigation meets the same refusal (and waits for a load that
      // never comes, hence the short page-load limit).
      await browser.setTimeout({ pageLoad: 1000 });
      await browser.url(`${base}/driver`).catch(() => {});
      await browser.setTimeout({ pageLoad: 10000 });
      assert.equal(await browser.getUrl(), START_URI);
      assert.deepEqual(hits, []);
      assert.equal(await browser.getTitle(), 'Quorvik');
    } finally {
      server.close();
    }
  });
});

describe('local storage', () => {
  it('keeps a key of the page across a restart of the program', async () => {
    // A key of this test's own: the page's own keys may be rewritten or moved at start.
    const value = JSON.stringify([{ name: 'Meter ✓', transport: 'tcp', blocks: [] }]);
    let { driver, browser } = await openWindow();
    try {
      assert.equal(await browser.execute(() => localStorage.getItem('quorvik-restart-check')), null);
      await browser.execute((v) => localStorage.setItem('quorvik-restart-check', v), value);
      await driver.close(browser);

      browser = await driver.open();
      assert.equal(await browser.execute(() => localStorage.getItem('quorvik-restart-check')), value);
      await driver.close(browser);
    } finally {
      driver.stop();
    }
  });
});
