// Drives the real window: starts WebKitWebDriver with an isolated home, opens sessions
// on the test build of the window (quorvik-automation), and bounds every wait, since a
// window that never enables automation makes a session request hang without an error.
import { spawn, execFile } from 'node:child_process';
import { mkdtempSync, mkdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { remote } from 'webdriverio';
import { descendants, commandName, isAlive } from './processes.mjs';

export const AUTOMATION_BIN = process.env.QUORVIK_AUTOMATION_BIN;
export const PRODUCT_BIN = process.env.QUORVIK_BIN;
export const ARTIFACTS = process.env.QUORVIK_ARTIFACTS || join(tmpdir(), 'quorvik-artifacts');
export const START_URI = 'app://localhost/index.html';

export function withTimeout(promise, ms, what) {
  let timer;
  const timeout = new Promise((_, reject) => {
    timer = setTimeout(() => reject(new Error(`${what}: no answer within ${ms} ms`)), ms);
  });
  return Promise.race([promise, timeout]).finally(() => clearTimeout(timer));
}

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

/** A port on 127.0.0.1 that nothing listened on a moment ago. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.unref();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/** An isolated home whose desktop settings ask for the dark appearance, or not. */
export function themedEnv(dark) {
  const iso = isolatedEnv();
  if (dark) {
    const dir = join(iso.env.XDG_CONFIG_HOME, 'gtk-3.0');
    mkdirSync(dir, { recursive: true });
    writeFileSync(join(dir, 'settings.ini'), '[Settings]\ngtk-application-prefer-dark-theme=1\n');
  }
  return iso.env;
}

/** A fresh HOME and XDG folders, so runs never share storage. */
export function isolatedEnv() {
  const home = mkdtempSync(join(tmpdir(), 'quorvik-e2e-'));
  const runtime = join(home, 'run');
  mkdirSync(runtime, { mode: 0o700 });
  return {
    home,
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, 'data'),
      XDG_CACHE_HOME: join(home, 'cache'),
      XDG_CONFIG_HOME: join(home, 'config'),
      XDG_RUNTIME_DIR: runtime,
      // No session bus: GLib would otherwise start bus daemons that outlive the test.
      DBUS_SESSION_BUS_ADDRESS: 'disabled:',
      NO_AT_BRIDGE: '1',
    },
  };
}

export class Driver {
  static async start(env) {
    const port = await freePort();
    const child = spawn('WebKitWebDriver', [`--port=${port}`], { env, stdio: ['ignore', 'pipe', 'pipe'] });
    const driver = new Driver(child, port);
    // The window's diagnostics (its log goes to stdout) come through the driver as well;
    // the last MiB is kept, so a long run holds no more.
    const keep = (d) => (driver.log = (driver.log + d).slice(-(1 << 20)));
    child.stdout.on('data', keep);
    child.stderr.on('data', keep);
    const deadline = Date.now() + 5000;
    for (;;) {
      try {
        const res = await withTimeout(fetch(`http://127.0.0.1:${port}/status`), 1000, 'driver status');
        if (res.ok) return driver;
      } catch {
        // not listening yet
      }
      if (Date.now() > deadline || child.exitCode !== null) {
        driver.stop();
        throw new Error(`WebKitWebDriver did not start: ${driver.log}`);
      }
      await sleep(50);
    }
  }

  constructor(child, port) {
    this.child = child;
    this.port = port;
    this.log = '';
  }

  /**
   * Launches the binary, opens a session on its window and waits for the page's first
   * render. `args` go to the binary after --automation.
   */
  async open(binary = AUTOMATION_BIN, options = {}) {
    const before = new Set(descendants(this.child.pid));
    try {
      return await this.openOnce(binary, options);
    } catch (e) {
      if (!/no answer within/.test(e.message)) throw e;
      // A session that never answered: its window goes, and one more is tried. Said on
      // stderr, so that a start that hangs every time still fails and one that hangs now
      // and then is seen.
      console.error(`${e.message}; closing that window and opening another`);
      for (const pid of descendants(this.child.pid)) {
        if (before.has(pid)) continue;
        try {
          process.kill(pid, 'SIGKILL');
        } catch {
          // already gone
        }
      }
      return await this.openOnce(binary, options);
    }
  }

  async openOnce(binary, { timeoutMs = 15000, args = [] } = {}) {
    const session = remote({
      hostname: '127.0.0.1',
      port: this.port,
      path: '/',
      logLevel: 'error',
      connectionRetryTimeout: timeoutMs,
      connectionRetryCount: 0,
      capabilities: {
        'webkitgtk:browserOptions': { binary, args: ['--automation', ...args] },
        'wdio:enforceWebDriverClassic': true,
      },
    });
    const browser = await withTimeout(session, timeoutMs, `session on ${binary}`);
    await browser.setTimeout({ script: 10000, pageLoad: 10000, implicit: 0 });
    await waitForPage(browser);
    return browser;
  }

  /** The window programs this driver started (one per open session). */
  windowPids() {
    return descendants(this.child.pid).filter((pid) => commandName(pid).startsWith('quorvik'));
  }

  /**
   * Ends the session; the window closes and its program exits, and so do the engine's
   * processes it started. Those outlive the window program by a moment and hold the
   * home's storage meanwhile: a window opened again in the same home at once (a test of
   * a restart) could then wait on it, and its session never answered.
   */
  async close(browser) {
    const pids = this.windowTree();
    await withTimeout(browser.deleteSession(), 10000, 'closing the session');
    const deadline = Date.now() + 5000;
    while (pids.some(isAlive)) {
      if (Date.now() > deadline) throw new Error(`window processes still running after close: ${pids.filter(isAlive)}`);
      await sleep(25);
    }
  }

  /** The window programs and the engine's processes under them: what a closed window must end. */
  windowTree() {
    const windows = this.windowPids();
    return [...windows, ...windows.flatMap((pid) => descendants(pid))];
  }

  /**
   * Waits until the window program (its tree taken before it was told to close), closed
   * from inside (its close button, Ctrl+Q), has ended by itself with the engine's
   * processes, then lets go of its session.
   */
  async ended(browser, pids, timeoutMs = 10000) {
    const deadline = Date.now() + timeoutMs;
    while (pids.some(isAlive)) {
      if (Date.now() > deadline) throw new Error(`the window did not close: ${pids.filter(isAlive)} still running`);
      await sleep(25);
    }
    await withTimeout(browser.deleteSession(), 10000, 'ending the closed window\'s session').catch(() => {});
  }

  stop() {
    // Whatever the driver launched goes too, by pid: a hung test must not leave windows.
    for (const pid of descendants(this.child.pid)) {
      try {
        process.kill(pid, 'SIGKILL');
      } catch {
        // already gone
      }
    }
    if (this.child.exitCode === null) this.child.kill('SIGTERM');
  }
}

/**
 * Starts a driver in `env` and opens a window on `binary`, its page rendered. A window
 * that never comes up stops the driver (and whatever it launched) before the error goes on.
 */
export async function openWindow(env = isolatedEnv().env, binary = AUTOMATION_BIN) {
  const driver = await Driver.start(env);
  try {
    return { driver, browser: await driver.open(binary) };
  } catch (e) {
    driver.stop();
    throw e;
  }
}

/** Closes the window, if one is open, and stops the driver; either may be undefined. */
export async function closeWindow(driver, browser) {
  if (driver && browser) await driver.close(browser).catch(() => {});
  driver?.stop();
}

/** Waits until the page has rendered its first view. */
export async function waitForPage(browser) {
  await browser.waitUntil(
    () => browser.execute(() => document.readyState === 'complete' && !!document.querySelector('[data-testid=app]')),
    { timeout: 10000, interval: 20, timeoutMsg: 'the page did not render' },
  );
}

/** Calls a command through the page's own bridge; gives {ok: value} or {err: text}. */
export function invoke(browser, name, args = {}) {
  return browser.execute(
    (n, a) =>
      window.__quorvikAutomation.invoke(n, a).then(
        (value) => ({ ok: value === undefined ? null : value }),
        (error) => ({ err: typeof error === 'string' ? error : `not a string: ${String(error)}` }),
      ),
    name,
    args,
  );
}

/** Asks the back end (through the test hook) to emit count events from a worker thread. */
export function emitEvents(browser, event, count, payload = {}) {
  return browser.execute(
    (e, c, p) =>
      window.webkit.messageHandlers.quorvikTest
        .postMessage(JSON.stringify({ op: 'emit', event: e, count: c, payload: p }))
        .then((text) => JSON.parse(text)),
    event,
    count,
    payload,
  );
}

/** Queues the answers of the window's next file choosers (the test build shows none); "" cancels. Gives {ok: answers waiting}. */
export function answerChooser(browser, ...paths) {
  return browser.execute(
    (p) =>
      window.webkit.messageHandlers.quorvikTest
        .postMessage(JSON.stringify({ op: 'answer-chooser', paths: p }))
        .then((text) => JSON.parse(text)),
    paths,
  );
}

/** Closes the window as the window manager's close button does (there is none under Xvfb): the page may ask first. */
export function closeButton(browser) {
  return browser.execute(() =>
    window.webkit.messageHandlers.quorvikTest.postMessage(JSON.stringify({ op: 'close-window' })).then((text) => JSON.parse(text)),
  );
}

/** Resolves once the page has painted its current state (two animation frames). */
export function painted(browser) {
  return browser.execute(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true)))));
}

/** Saves what the page shows, once painted, as `name` in the artifacts folder. */
export async function screenshot(browser, name) {
  mkdirSync(ARTIFACTS, { recursive: true });
  await painted(browser);
  await browser.saveScreenshot(join(ARTIFACTS, name));
}

/** A capture of the whole X screen: the real window as a person would see it. */
export function captureScreen(path) {
  return withTimeout(
    new Promise((resolve, reject) =>
      execFile('import', ['-window', 'root', path], (err) => (err ? reject(err) : resolve(path))),
    ),
    10000,
    'screen capture',
  );
}
