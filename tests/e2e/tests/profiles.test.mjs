// Connection profiles and the "Network Scan" group in the real window: a profile saved
// in one run of the program is there in the next, load, revert, save and delete with
// the Saved/Modified badge, a loaded profile's settings reach the next connect to a
// pymodbus device, and a scan of 127.0.0 finds a listener on 127.0.0.9:502 and puts
// that address into the form. Screenshots of both layouts with the two groups.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:net';
import { closeButton, closeWindow, isolatedEnv, openWindow, screenshot, withTimeout } from '../lib/harness.mjs';
import { byTestId, click, confirmYes, logLines, resizeTo, setField, tableRows, text, texts, until } from '../lib/page.mjs';
import { activeBadge, profileFiles, saveActive, saveAs } from '../lib/profiles.mjs';
import { startSlave, stopSlave } from '../lib/slave.mjs';

const storedProfiles = (env) => profileFiles(env).map(([, p]) => p);
const options = (browser) => texts(browser, `${byTestId('profile-select')} option`);
const chosen = (browser) =>
  browser.execute(() => {
    const s = document.querySelector('[data-testid=profile-select]');
    return s.options[s.selectedIndex].textContent;
  });
/** What the profile group shows: the badge's name and flag, then the buttons' labels. */
const profileView = (browser) =>
  browser.execute(() => {
    const group = document.querySelector('[data-testid=profiles]');
    const badge = group.querySelector('[data-testid=profile-badge]');
    return {
      badge: badge ? [badge.querySelector('.profile-name').textContent, badge.querySelector('[data-testid=profile-flag]').textContent] : null,
      buttons: [...group.querySelectorAll('button')].map((b) => b.textContent),
    };
  });
const fieldValue = (browser, testId) => browser.$(byTestId(testId)).getValue();
const blockLine = (browser, i) =>
  browser.execute((n) => document.querySelectorAll('[data-testid=block-row] .block-range')[n].textContent, i);

async function setQuantity(browser, row, quantity) {
  await (await browser.$$(byTestId('block-row')))[row].$('button[title="Edit"]').click();
  await setField(browser, 'block-edit-qty', quantity);
  await click(browser, 'block-save');
}

/** For each of the two groups: whether its top edge is inside the window, where a screenshot shows it. */
const groupsInView = (browser) =>
  browser.execute(() =>
    Object.fromEntries(
      ['profiles', 'network-scan'].map((id) => {
        const r = document.querySelector(`[data-testid=${id}]`)?.getBoundingClientRect();
        return [id, !!r && r.width > 0 && r.top >= 0 && r.top < window.innerHeight];
      }),
    ),
  );

describe('connection profiles', () => {
  it('keeps a saved profile across a restart; load, the badge, revert, save and delete', async () => {
    const { env } = isolatedEnv();
    let { driver, browser } = await openWindow(env);
    try {
      assert.deepEqual(await options(browser), ['-- NEW --']);
      assert.deepEqual(await profileView(browser), { badge: null, buttons: ['Save as Profile...'] });

      await setField(browser, 'tcp-port', 1502);
      await setField(browser, 'tcp-pollInterval', 250);
      await browser.execute(() =>
        [...document.querySelectorAll('[data-testid=word-order] button')].find((b) => b.textContent === 'CD AB').click(),
      );
      await click(browser, 'profile-save-as');
      assert.equal(await browser.execute(() => document.activeElement?.dataset.testid), 'profile-name');
      assert.equal(await browser.$(byTestId('profile-name')).getAttribute('placeholder'), 'Profile name...');
      assert.equal(await browser.$(byTestId('profile-name-save')).isEnabled(), false);
      await browser.$(byTestId('profile-name')).setValue('  Bench ');
      await browser.keys('Enter');
      await until(browser, 'the save', async () => (await activeBadge(browser)) === 'Bench');
      assert.deepEqual(await profileView(browser), { badge: ['Bench', 'Saved'], buttons: ['Save as New', 'Delete'] });
      assert.equal(await chosen(browser), 'Bench');
      const [saved] = storedProfiles(env);
      assert.deepEqual(Object.keys(saved), ['name', 'transport', 'tcp', 'rtu', 'wordOrder', 'blocks', 'addresses']);
      assert.equal(saved.wordOrder, 'little');
      assert.deepEqual(saved.tcp, { host: '127.0.0.1', port: 1502, unitId: 1, pollInterval: 250, timeoutMs: 5000, retries: 0, autoReconnect: true, reconnectMaxS: 10 });
      assert.equal(saved.blocks.length, 6);

      // "Save as New" brings back the save-as control, which refuses a stored name and a blank one.
      await click(browser, 'profile-save-new');
      assert.equal(await chosen(browser), '-- NEW --');
      await click(browser, 'profile-save-as');
      for (const name of ['Bench', ' Bench', '   ']) {
        await setField(browser, 'profile-name', name);
        assert.equal(await browser.$(byTestId('profile-name-save')).isEnabled(), false, JSON.stringify(name));
      }
      await browser.keys('Enter');
      await browser.keys('Escape');
      assert.deepEqual(await profileView(browser), { badge: null, buttons: ['Save as Profile...'] });
      assert.equal(storedProfiles(env).length, 1);
      // Closed as a person does, so that the work is kept to the last change.
      const tree = driver.windowTree();
      await closeButton(browser);
      await driver.ended(browser, tree);

      // A restart: the profile is stored and the work is kept (the port with it), with no profile chosen.
      browser = await driver.open();
      assert.deepEqual(await options(browser), ['-- NEW --', 'Bench']);
      assert.equal(await chosen(browser), '-- NEW --');
      assert.equal(await fieldValue(browser, 'tcp-port'), '1502');
      await setQuantity(browser, 0, 1);

      await browser.$(byTestId('profile-select')).selectByVisibleText('Bench');
      assert.equal(await fieldValue(browser, 'tcp-port'), '1502');
      assert.equal(await fieldValue(browser, 'tcp-pollInterval'), '250');
      assert.equal(await browser.execute(() => window.__quorvikAutomation.store.get().wordOrder), 'little');
      assert.equal(await blockLine(browser, 0), '2999-3004 · 3x float32 · holding');
      assert.deepEqual((await profileView(browser)).badge, ['Bench', 'Saved']);

      // A quantity edited and set back: Modified, then Saved again without a save.
      await setQuantity(browser, 1, 5);
      assert.deepEqual(await profileView(browser), { badge: ['Bench', 'Modified'], buttons: ['Save', 'Save as New', 'Revert'] });
      const flagColour = await browser.execute(() => getComputedStyle(document.querySelector('[data-testid=profile-flag]')).color);
      // The light theme's warning amber, dark enough for 4.5 : 1 on the panel.
      assert.equal(flagColour, 'rgb(180, 83, 9)');
      await setQuantity(browser, 1, 3);
      assert.deepEqual((await profileView(browser)).badge, ['Bench', 'Saved']);

      // Revert puts back the stored blocks and form.
      await setQuantity(browser, 1, 5);
      await setField(browser, 'tcp-host', '10.9.9.9');
      await click(browser, 'profile-revert');
      assert.deepEqual((await profileView(browser)).badge, ['Bench', 'Saved']);
      assert.equal(await fieldValue(browser, 'tcp-host'), '127.0.0.1');
      assert.equal(await blockLine(browser, 1), '3005-3010 · 3x float32 · holding');

      // Save overwrites the stored profile; a second one goes after it, and the overwritten one moves to the end.
      await setField(browser, 'tcp-host', '10.9.9.9');
      assert.deepEqual((await profileView(browser)).badge, ['Bench', 'Modified']);
      await click(browser, 'profile-save-new');
      await saveAs(browser, 'Line 2');
      // Chosen again after the page itself moved the selection away from it.
      await browser.$(byTestId('profile-select')).selectByVisibleText('Bench');
      await setField(browser, 'tcp-unitId', 7);
      await saveActive(browser);
      assert.deepEqual((await profileView(browser)).badge, ['Bench', 'Saved']);
      assert.deepEqual(await options(browser), ['-- NEW --', 'Line 2', 'Bench']);
      assert.deepEqual(
        storedProfiles(env).map((p) => [p.name, p.tcp.host, p.tcp.unitId]),
        [
          ['Line 2', '10.9.9.9', 1],
          ['Bench', '127.0.0.1', 7],
        ],
      );

      // Delete asks first, then takes the active one away and leaves the settings.
      await click(browser, 'profile-delete');
      assert.equal(await text(browser, byTestId('confirm-message')), 'Delete the profile "Bench"?');
      await confirmYes(browser);
      await until(browser, 'the delete', async () => (await options(browser)).length === 2);
      assert.deepEqual(await options(browser), ['-- NEW --', 'Line 2']);
      assert.deepEqual(await profileView(browser), { badge: null, buttons: ['Save as Profile...'] });
      assert.equal(await fieldValue(browser, 'tcp-unitId'), '7');
      await driver.close(browser);

      browser = await driver.open();
      assert.deepEqual(await options(browser), ['-- NEW --', 'Line 2']);
      assert.deepEqual(storedProfiles(env).map((p) => p.name), ['Line 2']);
      await driver.close(browser);
    } finally {
      driver.stop();
    }
  });

  it("takes a loaded profile's settings to the next connect; while connected the list asks before it changes the form", async () => {
    const slave = await startSlave({ holding: [{ at: 100, type: 'float32', value: 12.5 }] }, 60);
    let driver;
    try {
      let browser;
      ({ driver, browser } = await openWindow());
      // A profile of one block on the device's port, then settings that would not reach it.
      for (let i = 5; i >= 1; i--) {
        await (await browser.$$(byTestId('block-row')))[i].$('button[title="Remove"]').click();
        await confirmYes(browser);
      }
      await (await browser.$$(byTestId('block-row')))[0].$('button[title="Edit"]').click();
      await setField(browser, 'block-edit-start', 100);
      await setField(browser, 'block-edit-qty', 1);
      await click(browser, 'block-save');
      await setField(browser, 'tcp-port', slave.port);
      await setField(browser, 'tcp-pollInterval', 300);
      await saveAs(browser, 'Device');
      await browser.$(byTestId('profile-select')).selectByVisibleText('-- NEW --');
      await setField(browser, 'tcp-port', 1);
      await setField(browser, 'tcp-pollInterval', 5000);

      await browser.$(byTestId('profile-select')).selectByVisibleText('Device');
      await click(browser, 'connect');
      await until(browser, 'the value', async () => (await tableRows(browser))[0]?.[4] === '12.5');
      assert.deepEqual((await logLines(browser)).slice(-3), [
        `info Connecting to 127.0.0.1:${slave.port}…`,
        'rx Connected',
        'info Polling 1 value (2 registers) from 1 block every 300ms',
      ]);
      assert.equal(await browser.$(byTestId('profile-save-new')).isEnabled(), true);
      // "-- NEW --" changes no setting and asks nothing; the profile itself asks, and Esc keeps the selection.
      await browser.$(byTestId('profile-select')).selectByVisibleText('-- NEW --');
      assert.equal(await browser.$(byTestId('confirm')).isExisting(), false);
      await browser.$(byTestId('profile-select')).selectByVisibleText('Device');
      assert.equal(await text(browser, byTestId('confirm-message')), 'Disconnect and connect with the profile "Device"?');
      await click(browser, 'confirm-cancel');
      await until(browser, 'the question closed', async () => !(await browser.$(byTestId('confirm')).isExisting()));
      assert.equal(await chosen(browser), '-- NEW --');
      await click(browser, 'disconnect');
      await until(browser, 'the Connect button', () => browser.$(byTestId('connect')).isExisting());
      await driver.close(browser);
    } finally {
      driver?.stop();
      await stopSlave(slave);
    }
  });
});

/** A TCP listener on 127.0.0.9:502 that counts connections and closes each at once; null without the right to bind 502. */
function listenOn502() {
  return new Promise((resolve, reject) => {
    const server = createServer((socket) => {
      server.accepted++;
      socket.destroy();
    });
    server.accepted = 0;
    server.once('error', (e) => (e.code === 'EACCES' ? resolve(null) : reject(e)));
    server.listen(502, '127.0.0.9', () => resolve(server));
  });
}

describe('the "Network Scan" group', () => {
  let driver;
  let browser;
  let listener;

  before(async () => {
    listener = await listenOn502();
    ({ driver, browser } = await openWindow());
  });

  after(async () => {
    await closeWindow(driver, browser);
    if (listener) await withTimeout(new Promise((r) => listener.close(r)), 5000, 'closing the listener');
  });

  it("logs the back end's error for a subnet of two parts and shows no list", async () => {
    assert.equal(await text(browser, `${byTestId('network-scan')} h3`), 'Network Scan');
    assert.equal(await browser.$(byTestId('scan-subnet')).getAttribute('placeholder'), '192.168.1');
    assert.equal(await browser.$(byTestId('scan')).isEnabled(), false);
    await setField(browser, 'scan-subnet', '192.168');
    await click(browser, 'scan');
    await until(browser, 'the failure line', async () => (await logLines(browser)).at(-1)?.startsWith('error'));
    assert.deepEqual((await logLines(browser)).slice(-2), [
      'info Scanning 192.168.0/24 on port 502...',
      'error Scan failed: Invalid subnet, expected e.g. 192.168.1',
    ]);
    assert.equal(await browser.$(byTestId('scan-results')).isExisting(), false);
    assert.equal(await text(browser, byTestId('scan')), 'Scan');
  });

  it('finds the listener on 127.0.0.9:502, and picking it fills the connection form', async (t) => {
    if (!listener) {
      t.skip('binding port 502 on 127.0.0.9 needs the right to bind privileged ports, which this user lacks');
      return;
    }
    await setField(browser, 'tcp-port', 1502);
    // The button's states while the scan runs, recorded by the page as they happen: on
    // loopback the scan may end before a test could look.
    await browser.execute(() => {
      const button = document.querySelector('[data-testid=scan]');
      window.__scanButton = [];
      new MutationObserver(() => window.__scanButton.push([button.textContent, button.disabled])).observe(button, {
        childList: true,
        characterData: true,
        subtree: true,
        attributes: true,
      });
    });
    await setField(browser, 'scan-subnet', '127.0.0');
    await click(browser, 'scan');
    const done = await until(
      browser,
      'the scan to complete',
      async () => (await logLines(browser)).find((l) => l.startsWith('info Scan complete')),
      15000,
    );
    const hosts = await browser.execute(() =>
      [...document.querySelectorAll('[data-testid=scan-host]')].map((b) => [...b.children].map((c) => c.textContent)),
    );
    assert.ok(
      hosts.some(([ip, name]) => ip === '127.0.0.9' && name === 'unknown'),
      `127.0.0.9 among ${JSON.stringify(hosts)}`,
    );
    // The listener takes the connection and never answers: an open port, not a device.
    assert.equal(done, `info Scan complete: 0 devices found on port 502, ${hosts.length} other open ${hosts.length === 1 ? 'port' : 'ports'}`);
    assert.ok((await logLines(browser)).includes('info Scanning 127.0.0.0/24 on port 502...'));
    assert.deepEqual((await browser.execute(() => window.__scanButton)).find(([label]) => label === '...'), ['...', true]);
    assert.equal(await text(browser, byTestId('scan')), 'Scan');

    const index = hosts.findIndex(([ip]) => ip === '127.0.0.9');
    await (await browser.$$(byTestId('scan-host')))[index].click();
    assert.equal(await fieldValue(browser, 'tcp-host'), '127.0.0.9');
    // The port the host was found on, not the one the form had.
    assert.equal(await fieldValue(browser, 'tcp-port'), '502');
    // The log panel redraws at its own pace: wait for the line, then see that it is the last.
    await until(browser, 'the pick logged', async () => (await logLines(browser)).at(-1) === 'info Selected 127.0.0.9:502', 3000);
  });

  it('shows both groups, wide and narrow, with the same profile and hosts (screenshots of each)', async () => {
    await saveAs(browser, 'Scanned device');
    await setField(browser, 'tcp-unitId', 3);
    await browser.execute(() => {
      document.activeElement.blur();
      document.querySelector('[data-testid=left-panel]').scrollTop = 0;
    });
    const modified = { badge: ['Scanned device', 'Modified'], buttons: ['Save', 'Save as New', 'Revert'] };
    const shown = async (layout) => {
      assert.ok(await browser.$(byTestId(layout)).isExisting(), layout);
      // The scan comes last in the side panel, below the fold of a small window: each group in view once scrolled to.
      for (const id of ['profiles', 'network-scan']) {
        await browser.execute((g) => document.querySelector(`[data-testid=${g}]`).scrollIntoView({ block: 'nearest' }), id);
        assert.equal((await groupsInView(browser))[id], true, `${layout}: ${id}`);
      }
      assert.deepEqual(await profileView(browser), modified, layout);
      const hosts = await texts(browser, `${byTestId('scan-host')}`);
      assert.ok(hosts.some((h) => h.includes('127.0.0.9')), `${layout}: ${JSON.stringify(hosts)}`);
    };
    await shown('wide-layout');
    await screenshot(browser, 'page-profiles-wide.png');
    await resizeTo(browser, 420, 780);
    await click(browser, 'narrow-tab-connect');
    await shown('narrow-layout');
    await screenshot(browser, 'page-profiles-narrow.png');
    await resizeTo(browser, 960, 640);
  });

  it('connects to the picked address', async (t) => {
    if (!listener) {
      t.skip('needs the listener on 127.0.0.9:502');
      return;
    }
    await setField(browser, 'tcp-port', 502);
    const before = listener.accepted;
    await click(browser, 'connect');
    await until(browser, 'a connection to the listener', async () => listener.accepted > before);
    assert.ok((await logLines(browser)).includes('info Connecting to 127.0.0.9:502…'));
    // The listener closes every connection; whichever way the attempt ends, back to idle.
    const state = await until(browser, 'the attempt to end', () =>
      browser.execute(() => (document.querySelector('[data-testid=disconnect]') ? 'connected' : document.querySelector('[data-testid=connect]') ? 'idle' : '')),
    );
    if (state === 'connected') await click(browser, 'disconnect');
    await until(browser, 'the Connect button', () => browser.$(byTestId('connect')).isExisting());
  });
});
