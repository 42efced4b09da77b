// What the page benchmarks share: the moving slave, and a window (the test build, a
// fresh home) with one block of 1,000 float32 tags imported and polled every 100 ms.
import { spawn } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { Driver, isolatedEnv, waitForPage, withTimeout } from '../../tests/e2e/lib/harness.mjs';
import { byTestId, click, setField } from '../../tests/e2e/lib/page.mjs';

export const TAGS = 1000;
export const POLL_MS = 100;
const here = dirname(fileURLToPath(import.meta.url));

/** moving_slave.py on a loopback port of its choice, ending by itself after lifetimeS. */
export function startSlave(lifetimeS) {
  const child = spawn('/usr/bin/python3', [join(here, 'moving_slave.py'), String(TAGS), String(POLL_MS), String(lifetimeS)], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  return withTimeout(
    new Promise((resolve, reject) => {
      child.stdout.on('data', (d) => {
        const m = /listening (\d+)/.exec(String(d));
        if (m) resolve({ child, port: Number(m[1]) });
      });
      child.on('exit', (c) => reject(new Error(`slave exited ${c}`)));
    }),
    15000,
    'slave start',
  );
}

/**
 * Runs body({browser, driver, home}) on a window polling the slave; prints what the
 * window and the engine said when it fails, and leaves nothing running.
 */
export async function withPollingWindow(slave, body) {
  const iso = isolatedEnv();
  const driver = await Driver.start(iso.env);
  try {
    const browser = await driver.open();
    await waitForPage(browser);
    const csv = join(iso.home, 'bench.csv');
    writeFileSync(csv, `name,address,quantity,type,area\nBench,0,${TAGS},float32,holding\n`);
    await browser.$(byTestId('csv-file')).setValue(csv);
    await setField(browser, 'tcp-port', slave.port);
    await setField(browser, 'tcp-pollInterval', POLL_MS);
    await click(browser, 'connect');
    await body({ browser, driver, home: iso.home });
    await driver.close(browser);
  } catch (e) {
    console.error(driver.log.slice(-3000));
    throw e;
  } finally {
    driver.stop();
    slave.child.kill('SIGKILL');
  }
}
