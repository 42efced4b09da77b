// Which device the window is on, in the real window against two pymodbus devices (on
// 127.0.0.1 and 127.0.0.5): a scanned host or a profile picked while connected asks
// before it changes the session's form, and a no changes nothing; the window's title
// (read from the X server) and the status bar name the live device; in slave mode the
// status bar shows the slave's own state while mbpoll polls it. Screenshots of the
// question and of both status bars, wide and narrow, light and dark:
// identity-{question,master,slave}-{wide,narrow}-{light,dark}.png.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFile, spawn } from 'node:child_process';
import { join } from 'node:path';
import { answerChooser, closeWindow, freePort, openWindow, screenshot, themedEnv, withTimeout } from '../lib/harness.mjs';
import { byTestId, click, gone, logLines, resizeTo, setField, tableRows, text, until } from '../lib/page.mjs';
import { saveAs } from '../lib/profiles.mjs';
import { startSlave, stopSlave } from '../lib/slave.mjs';

const FIRST = { holding: [{ at: 2999, type: 'float32', value: 111.5 }] };
const SECOND = { holding: [{ at: 2999, type: 'float32', value: 222.5 }] };
const OTHER_HOST = '127.0.0.5';

const run = (program, args) =>
  new Promise((resolve, reject) =>
    execFile(program, args, { timeout: 5000 }, (err, stdout) => (err ? reject(new Error(`${program}: ${err.message}`)) : resolve(stdout))),
  );

/** The titles of the X server's windows that carry one, as the window manager would read them (_NET_WM_NAME, UTF-8). */
async function xWindowTitles() {
  const tree = await run('xwininfo', ['-root', '-tree']);
  const ids = [...tree.matchAll(/^\s+(0x[0-9a-f]+) "/gm)].map((m) => m[1]);
  const titles = [];
  for (const id of ids) {
    const line = await run('xprop', ['-id', id, '_NET_WM_NAME']).catch(() => '');
    const m = /= "(.*)"\s*$/.exec(line);
    if (m) titles.push(m[1]);
  }
  return titles;
}

/** Waits until the page's title and a window on the X server both read `title`. */
async function titled(browser, title) {
  await until(browser, `document title ${title}`, async () => (await browser.getTitle()) === title);
  let seen = [];
  await until(browser, `an X window titled ${title}`, async () => (seen = await xWindowTitles()).includes(title)).catch((e) => {
    throw new Error(`${e.message}; the X windows are titled ${JSON.stringify(seen)}`);
  });
}

const fieldValue = (browser, testId) => browser.$(byTestId(testId)).getValue();
const form = async (browser) => [await fieldValue(browser, 'tcp-host'), await fieldValue(browser, 'tcp-port')];
const polls = async (browser) => Number(((await text(browser, byTestId('status-polls'))) ?? '').replace(/\D/g, ''));
const chosenProfile = (browser) =>
  browser.execute(() => {
    const s = document.querySelector('[data-testid=profile-select]');
    return s.options[s.selectedIndex].textContent;
  });

/** Waits for the question, its yes holding the focus (so Enter says yes). */
async function asked(browser) {
  await until(browser, 'the question', () => browser.$(byTestId('confirm')).isExisting());
  await until(browser, 'the focus on the yes', async () => (await browser.execute(() => document.activeElement?.dataset.testid)) === 'confirm-ok');
}

async function hostButton(browser, ip) {
  const buttons = await browser.$$(byTestId('scan-host'));
  for (const b of buttons) if ((await b.$('.mono').getText()) === ip) return b;
  throw new Error(`no scan result for ${ip}`);
}

/** mbpoll reading 4 holding registers every 100 ms until it is killed: one master that stays connected. */
function pollForever(port) {
  const child = spawn('mbpoll', ['-m', 'tcp', '-a', '1', '-t', '4', '-r', '0', '-c', '4', '-0', '-l', '100', '-q', '-p', String(port), '127.0.0.1'], {
    stdio: 'ignore',
  });
  return {
    child,
    stop: () => withTimeout(new Promise((r) => (child.exitCode !== null ? r() : (child.once('exit', r), child.kill('SIGKILL')))), 5000, 'mbpoll to end'),
  };
}

for (const appearance of ['light', 'dark']) {
  describe(`the device the window is on, ${appearance}`, () => {
    let first;
    let second;
    let driver;
    let browser;
    let home;
    const shot = (what, layout) => screenshot(browser, `identity-${what}-${layout}-${appearance}.png`);

    before(async () => {
      first = await startSlave(FIRST, 110);
      second = await startSlave(SECOND, 110, 0, OTHER_HOST);
      const env = themedEnv(appearance === 'dark');
      home = env.HOME;
      ({ driver, browser } = await openWindow(env));
    });

    after(async () => {
      await closeWindow(driver, browser);
      await stopSlave(first);
      await stopSlave(second);
    });

    it('names the connected device in the title (on the X server too) and beside the state', async () => {
      await titled(browser, 'Quorvik');
      // A profile of the second device, made before connecting; "-- NEW --" then, and the first device.
      await setField(browser, 'tcp-host', OTHER_HOST);
      await setField(browser, 'tcp-port', second.port);
      // The save lands before the list is used: the selector is drawn anew when it does.
      await saveAs(browser, 'Second');
      await browser.$(byTestId('profile-select')).selectByVisibleText('-- NEW --');
      await setField(browser, 'tcp-host', '127.0.0.1');
      await setField(browser, 'tcp-port', first.port);

      await click(browser, 'connect');
      await until(browser, 'the first value', async () => (await tableRows(browser))[0]?.[4] === '111.5');
      const device = `127.0.0.1:${first.port} unit 1`;
      assert.equal(await text(browser, byTestId('status-state')), 'Connected');
      assert.equal(await text(browser, byTestId('status-device')), device);
      await titled(browser, `Quorvik — ${device}`);
      // The workspace file the work belongs to once it is saved, and a change since.
      await answerChooser(browser, join(home, 'meter.json'));
      await click(browser, 'workspace-save');
      await titled(browser, `Quorvik — meter.json — ${device}`);
      await click(browser, 'address-mode-prefix');
      await titled(browser, `Quorvik — meter.json* — ${device}`);
      await click(browser, 'address-mode-offset');
      await titled(browser, `Quorvik — meter.json — ${device}`);
      assert.equal(await browser.$(byTestId('transport-rtu')).isEnabled(), false);
    });

    it('asks before a scanned host replaces the live session; Esc, Cancel and the backdrop change nothing', async () => {
      await setField(browser, 'scan-subnet', '127.0.0');
      await setField(browser, 'scan-port', second.port);
      await click(browser, 'scan');
      await until(browser, 'the scan to end', async () => (await logLines(browser)).some((l) => l.startsWith('info Scan complete')), 20000);
      const before = { form: await form(browser), log: await logLines(browser), device: await text(browser, byTestId('status-device')) };

      for (const close of ['Escape', 'cancel', 'backdrop']) {
        await (await hostButton(browser, OTHER_HOST)).click();
        await asked(browser);
        assert.equal(await text(browser, byTestId('confirm-message')), `Disconnect and connect to ${OTHER_HOST}:${second.port}?`);
        assert.deepEqual(
          await browser.execute(() => [...document.querySelectorAll('[data-testid=confirm] button')].map((b) => b.textContent)),
          ['Cancel', 'Disconnect and connect'],
        );
        if (close === 'Escape') {
          await shot('question', 'wide');
          await resizeTo(browser, 420, 780);
          await shot('question', 'narrow');
          await resizeTo(browser, 960, 640);
          await browser.keys('Escape');
        } else if (close === 'cancel') {
          await click(browser, 'confirm-cancel');
        } else {
          await browser.execute(() => document.querySelector('[data-testid=confirm-backdrop]').click());
        }
        await gone(browser, 'confirm');
        assert.deepEqual(await form(browser), before.form, close);
        assert.deepEqual(await logLines(browser), before.log, close);
        assert.equal(await text(browser, byTestId('status-device')), before.device, close);
      }
      // The session goes on polling the first device.
      const count = await polls(browser);
      await until(browser, 'another poll', async () => (await polls(browser)) > count);
      assert.equal((await tableRows(browser))[0][4], '111.5');
    });

    it('asks before a profile replaces the live session; a no keeps the selection', async () => {
      await browser.$(byTestId('profile-select')).selectByVisibleText('Second');
      await asked(browser);
      assert.equal(await text(browser, byTestId('confirm-message')), 'Disconnect and connect with the profile "Second"?');
      await click(browser, 'confirm-cancel');
      await gone(browser, 'confirm');
      assert.equal(await chosenProfile(browser), '-- NEW --');
      assert.deepEqual(await form(browser), ['127.0.0.1', String(first.port)]);
    });

    it('a yes ends the session and connects to the picked host, and the title follows', async () => {
      await (await hostButton(browser, OTHER_HOST)).click();
      await asked(browser);
      await browser.keys('Enter');
      const device = `${OTHER_HOST}:${second.port} unit 1`;
      await until(browser, 'the second device', async () => (await text(browser, byTestId('status-device'))) === device, 10000);
      await until(browser, 'its value', async () => (await tableRows(browser))[0]?.[4] === '222.5');
      assert.deepEqual(await form(browser), [OTHER_HOST, String(second.port)]);
      // The form the workspace holds is another now.
      await titled(browser, `Quorvik — meter.json* — ${device}`);
      const lines = await logLines(browser);
      assert.deepEqual(lines.slice(lines.lastIndexOf('info Disconnected'), lines.lastIndexOf('rx Connected') + 1), [
        'info Disconnected',
        `info Selected ${OTHER_HOST}:${second.port}`,
        `info Connecting to ${OTHER_HOST}:${second.port}…`,
        'rx Connected',
      ]);
      await browser.execute(() => document.activeElement?.blur());
      await shot('master', 'wide');
      await resizeTo(browser, 420, 780);
      await shot('master', 'narrow');
      await resizeTo(browser, 960, 640);
    });

    it("shows the slave's own state in slave mode, never the master's", async () => {
      const port = await freePort();
      await click(browser, 'mode-slave');
      await until(browser, 'the slave form', () => browser.$(byTestId('slave-port')).isExisting());
      assert.equal(await text(browser, byTestId('status-state')), 'Stopped');
      await setField(browser, 'slave-port', port);
      await click(browser, 'slave-start');
      await until(browser, 'listening', async () => (await text(browser, byTestId('status-state'))) === `Listening on 0.0.0.0:${port}`);
      const master = pollForever(port);
      try {
        await until(browser, 'one master', async () => (await text(browser, byTestId('status-masters'))) === '1 master connected', 10000);
        // mbpoll asks every 100 ms: about 10 a second, fewer on a busy machine.
        const rate = await until(browser, 'a rate', async () => {
          const m = /^(\d+(?:\.\d)?) req\/s$/.exec((await text(browser, byTestId('status-rate'))) ?? '');
          return m && Number(m[1]) >= 3 ? Number(m[1]) : null;
        }, 10000);
        assert.ok(rate <= 15, `${rate} req/s`);
        // The master session still polls the second device, and none of it shows here.
        for (const id of ['status-device', 'status-polls', 'status-latency', 'status-error']) assert.equal(await browser.$(byTestId(id)).isExisting(), false, id);
        await shot('slave', 'wide');
        await resizeTo(browser, 420, 780);
        await shot('slave', 'narrow');
        await resizeTo(browser, 960, 640);
      } finally {
        await master.stop();
      }
      await until(browser, 'no master', async () => (await text(browser, byTestId('status-masters'))) === '0 masters connected', 10000);
      await click(browser, 'slave-stop');
      await until(browser, 'stopped', async () => (await text(browser, byTestId('status-state'))) === 'Stopped');
      await click(browser, 'mode-master');
    });
  });
}
