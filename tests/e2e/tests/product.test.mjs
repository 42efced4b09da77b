// The product binary: no display means one line on stderr and status 101, and it never
// lets WebDriver in (only the test binary allows automation).
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { AUTOMATION_BIN, Driver, PRODUCT_BIN, isolatedEnv, sleep } from '../lib/harness.mjs';
import { commandName } from '../lib/processes.mjs';

describe('the product binary', () => {
  for (const binary of [PRODUCT_BIN, AUTOMATION_BIN]) {
    it(`${binary.split('/').pop()} exits with 101 and one line when there is no display`, () => {
      const { env } = isolatedEnv();
      delete env.DISPLAY;
      delete env.WAYLAND_DISPLAY;
      const run = spawnSync(binary, [], { env, encoding: 'utf8', timeout: 10000 });
      assert.equal(run.status, 101, run.stderr);
      assert.match(run.stderr, /^quorvik: could not build the window: [^\n]+\n$/);
      assert.equal(run.stdout, '');
    });
  }

  it('refuses WebDriver sessions', async () => {
    const driver = await Driver.start(isolatedEnv().env);
    try {
      await assert.rejects(driver.open(PRODUCT_BIN, { timeoutMs: 3000 }), /no answer|timed out|timeout/i);
      // Not a vacuous refusal: the window program did start and is up, just not driveable.
      await sleep(100);
      assert.deepEqual(driver.windowPids().map(commandName), ['quorvik']);
    } finally {
      driver.stop();
    }
  });
});
