// Connection profiles as files in the real window: two windows open at once on one home
// each save a profile and both are kept (a third window lists both, and so does the
// first once its list is used again); a save over a change the other window made since
// the profile was loaded asks first (screenshots of the question in both layouts and
// both appearances); the profiles of the window's storage from before are moved to
// files at the next start, once, without overwriting a file, and the move is logged.
import { describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { Driver, isolatedEnv, screenshot, themedEnv } from '../lib/harness.mjs';
import { byTestId, click, logLines, resizeTo, setField, text, texts, until } from '../lib/page.mjs';
import { profileFiles, profileFolder, saveActive, saveAs } from '../lib/profiles.mjs';

const options = (browser) => texts(browser, `${byTestId('profile-select')} option`);

/** As a person reaches for the selector: the pointer comes over the profile group. */
async function pointAtProfiles(browser) {
  await browser.$(byTestId('header')).moveTo();
  await browser.$(byTestId('profiles')).moveTo();
}

/** Two windows on one home, each with its own driver, as a person opens the program twice. */
async function twoWindows(env) {
  const drivers = [];
  const browsers = [];
  try {
    for (let i = 0; i < 2; i++) {
      drivers.push(await Driver.start(env));
      browsers.push(await drivers[i].open());
    }
  } catch (e) {
    for (const d of drivers) d.stop();
    throw e;
  }
  return { drivers, browsers };
}

async function closeAll(drivers, browsers) {
  for (let i = 0; i < drivers.length; i++) {
    if (browsers[i]) await drivers[i].close(browsers[i]).catch(() => {});
    drivers[i].stop();
  }
}

describe('profiles kept as files', () => {
  it('two windows each save a profile and both are kept', async () => {
    const env = isolatedEnv().env;
    const { drivers, browsers } = await twoWindows(env);
    const [one, other] = browsers;
    try {
      await setField(one, 'tcp-port', 1502);
      await saveAs(one, 'Inverter');
      await setField(other, 'tcp-port', 1503);
      await saveAs(other, 'Meter');
      assert.deepEqual(
        profileFiles(env).map(([f, p]) => [f, p.name, p.tcp.port]),
        [
          ['Inverter.json', 'Inverter', 1502],
          ['Meter.json', 'Meter', 1503],
        ],
      );

      // The first window's list shows the other's profile once the selector is reached for.
      await pointAtProfiles(one);
      await until(one, 'both profiles in the first window', async () => (await options(one)).includes('Meter'));
      assert.deepEqual(await options(one), ['-- NEW --', 'Inverter', 'Meter']);
      await one.$(byTestId('profile-select')).selectByVisibleText('Meter');
      assert.equal(await one.$(byTestId('tcp-port')).getValue(), '1503');

      // A third window lists both from the start.
      await drivers[0].close(one);
      browsers[0] = await drivers[0].open();
      assert.deepEqual(await options(browsers[0]), ['-- NEW --', 'Inverter', 'Meter']);
    } finally {
      await closeAll(drivers, browsers);
    }
  });

  for (const scheme of ['light', 'dark']) {
    it(`asks before a save replaces a change made in the other window (${scheme}; screenshots)`, async () => {
      const env = themedEnv(scheme === 'dark');
      const { drivers, browsers } = await twoWindows(env);
      const [mine, theirs] = browsers;
      try {
        await saveAs(mine, 'Inverter');
        await pointAtProfiles(theirs);
        await until(theirs, 'the profile in the other window', async () => (await options(theirs)).includes('Inverter'));
        await theirs.$(byTestId('profile-select')).selectByVisibleText('Inverter');
        await setField(theirs, 'tcp-unitId', 7);
        await saveActive(theirs);
        assert.equal(profileFiles(env)[0][1].tcp.unitId, 7);

        await setField(mine, 'tcp-host', '10.1.1.1');
        await click(mine, 'profile-save');
        await until(mine, 'the question', () => mine.$(byTestId('confirm-message')).isExisting());
        assert.equal(
          await text(mine, byTestId('confirm-message')),
          'Profile "Inverter" was changed outside this window since it was loaded. Replace it?',
        );
        assert.deepEqual(await texts(mine, `${byTestId('confirm')} button`), ['Cancel', 'Replace']);
        await screenshot(mine, `profile-conflict-wide-${scheme}.png`);
        await resizeTo(mine, 420, 780);
        assert.ok(await mine.$(byTestId('narrow-layout')).isExisting());
        assert.ok(await mine.$(byTestId('confirm-message')).isExisting());
        await screenshot(mine, `profile-conflict-narrow-${scheme}.png`);
        await resizeTo(mine, 960, 640);

        // Cancel keeps their profile; asked again, Replace writes mine.
        await click(mine, 'confirm-cancel');
        assert.deepEqual(profileFiles(env).map(([, p]) => [p.tcp.host, p.tcp.unitId]), [['127.0.0.1', 7]]);
        await click(mine, 'profile-save');
        await until(mine, 'the question again', () => mine.$(byTestId('confirm-ok')).isExisting());
        await click(mine, 'confirm-ok');
        await until(mine, 'my save', async () => profileFiles(env)[0]?.[1].tcp.host === '10.1.1.1');
        assert.deepEqual(profileFiles(env).map(([, p]) => [p.tcp.host, p.tcp.unitId]), [['10.1.1.1', 1]]);
        assert.equal(await text(mine, byTestId('profile-flag')), 'Saved');
      } finally {
        await closeAll(drivers, browsers);
      }
    });
  }

  it("moves the window's stored profiles to files at the next start, once, and logs it", async () => {
    const env = isolatedEnv().env;
    // Stored before offsets (40001 is holding offset 0), and one whose name is on disk already.
    const older = { name: 'Older', transport: 'tcp', blocks: [{ name: 'V', address: 40001, quantity: 1, type: 'uint16', area: 'holding' }] };
    const stored = [older, { name: 'Meter', transport: 'rtu', blocks: [] }];
    const meterFile = `${JSON.stringify({ name: 'Meter', transport: 'tcp', blocks: [], addresses: 'offset' })}\n`;
    const driver = await Driver.start(env);
    let browser;
    try {
      // What an earlier version left: the profiles in the window's storage.
      browser = await driver.open();
      await browser.execute((v) => localStorage.setItem('quorvik-conn-profiles', v), JSON.stringify(stored));
      await driver.close(browser);
      mkdirSync(profileFolder(env), { recursive: true });
      writeFileSync(join(profileFolder(env), 'Meter.json'), meterFile);
      // A file cut short: named in the log, left as it is.
      writeFileSync(join(profileFolder(env), 'cut.json'), '{"name": "cut", "transport": ');

      browser = await driver.open();
      const folder = profileFolder(env);
      const cut = `error Profile file ${folder}/cut.json skipped: not JSON: `;
      await until(browser, 'the move and the list in the log', async () => (await logLines(browser)).length === 3);
      const lines = await logLines(browser);
      assert.deepEqual(lines.slice(0, 2), [
        `info Moved 1 profile from the window's storage to ${folder}`,
        `info Profile "Meter" from the window's storage was not moved: ${folder} has a profile of that name`,
      ]);
      assert.ok(lines[2].startsWith(cut), lines[2]);
      assert.equal(readFileSync(join(folder, 'cut.json'), 'utf8'), '{"name": "cut", "transport": ');
      assert.equal(readFileSync(join(folder, 'Meter.json'), 'utf8'), meterFile);
      assert.deepEqual(JSON.parse(readFileSync(join(folder, 'Older.json'), 'utf8')), older);
      assert.equal(await browser.execute(() => localStorage.getItem('quorvik-conn-profiles')), null);
      await until(browser, 'both listed', async () => (await options(browser)).length === 3);
      await browser.$(byTestId('profile-select')).selectByVisibleText('Older');
      assert.equal(
        await browser.execute(() => document.querySelector('[data-testid=block-row] .block-range').textContent),
        '0-0 · 1x uint16 · holding',
      );
      assert.equal(await text(browser, byTestId('profile-flag')), 'Saved');
      await driver.close(browser);

      // Once: the next start moves nothing; only the cut file is named again.
      browser = await driver.open();
      await until(browser, 'the list', async () => (await options(browser)).length === 3);
      await until(browser, 'the cut file named', async () => (await logLines(browser)).length === 1);
      assert.ok((await logLines(browser))[0].startsWith(cut));
      await driver.close(browser);
      browser = undefined;
    } finally {
      if (browser) await driver.close(browser).catch(() => {});
      driver.stop();
    }
  });
});
