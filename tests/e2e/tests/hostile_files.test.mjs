// Files a user may choose by mistake, or be handed: a device that never ends, a FIFO no
// one writes, a block list far too long, markup in a block list. Each is refused by
// name at once, the window stays responsive, and nothing in a file runs as script.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { answerChooser, closeWindow, isolatedEnv, openWindow, screenshot } from '../lib/harness.mjs';
import { byTestId, click, logLines, until } from '../lib/page.mjs';

describe('hostile files', () => {
  let driver, browser, home;
  before(async () => {
    const isolated = isolatedEnv();
    home = isolated.home;
    ({ driver, browser } = await openWindow(isolated.env));
  });
  after(async () => closeWindow(driver, browser));

  it('refuses a device or a FIFO chosen as a workspace without reading or waiting', async () => {
    const fifo = join(home, 'pipe.json');
    execFileSync('mkfifo', [fifo]);
    for (const [path, shown] of [
      ['/dev/zero', '/dev/zero'],
      [fifo, '~/pipe.json'],
    ]) {
      await answerChooser(browser, path);
      await click(browser, 'workspace-open');
      await until(browser, `the refusal of ${path}`, async () =>
        (await logLines(browser)).some((l) => l.startsWith('error ') && l.includes(shown) && l.includes('not a regular file')),
      );
    }
    // Still answering: the page's own store is read back at once.
    assert.equal(await browser.execute(() => typeof window.__quorvikAutomation.store.get().mode), 'string');
  });

  it('refuses a block list past 1 MiB by its size, and one naming markup as a type', async () => {
    const big = join(home, 'huge.csv');
    const row = 'Block,1,1,uint16,holding\n';
    writeFileSync(big, 'name,offset,quantity,type,area\n' + row.repeat(Math.ceil((2 * 1024 * 1024) / row.length)));
    await browser.$(byTestId('csv-file')).setValue(big);
    await until(browser, 'the size refusal', async () =>
      (await logLines(browser)).at(-1)?.match(/^error Cannot import huge\.csv: [\d,]+ bytes, more than a block list holds \(1 MiB\); nothing was changed$/),
    );

    const marked = join(home, 'marked.csv');
    writeFileSync(marked, 'name,offset,quantity,type,area\n<b id=bold>A</b>,1,2,<img src=x onerror="window.__ran=1">,holding\n');
    await browser.$(byTestId('csv-file')).setValue(marked);
    await until(browser, 'the type refusal', async () => (await logLines(browser)).at(-1)?.includes('type "<img src=x onerror="window.__ran=1">" is none of'));
    await screenshot(browser, 'hostile-files-refusals.png');
    assert.equal(await browser.execute(() => window.__ran ?? null), null, 'markup from a file ran');
    assert.equal(await browser.execute(() => document.querySelector('#bold')), null, 'markup from a file became an element');
  });
});
