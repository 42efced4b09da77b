// Files a user may choose by mistake, or be handed: a device that never ends, a FIFO no
// one writes, a block list far too long, markup in a block list. Each is refused by
// name at once, the window stays responsive, and nothing in a file runs as script.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { answerChooser, closeWindow, isolatedEnv, openWindow, screenshot } from '../lib/harness.mjs';
import { byTestId, click, logLines, setField, until } from '../lib/page.mjs';
import { saveAs } from '../lib/profiles.mjs';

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

  it('shows markup in every name a file, a profile, a template or a log line carries as text, and runs none of it', async () => {
    const mark = (what) => `<img src=x data-mark="${what}" onerror="window.__ran=(window.__ran||[]).concat('${what}')">`;
    // A workspace file with marked block names and a marked custom template.
    const saved = join(home, 'plain.json');
    await answerChooser(browser, saved);
    await click(browser, 'workspace-save');
    await until(browser, 'the saved file', async () => (await logLines(browser)).some((l) => l.includes('plain.json')));
    const doc = JSON.parse(readFileSync(saved, 'utf8'));
    doc.blocks[0].name = mark('block');
    const templates = JSON.parse(readFileSync(join(process.cwd(), '..', '..', 'data', 'device-templates.json'), 'utf8'));
    doc.customTemplates = [{ ...templates[0], id: 'marked', manufacturer: mark('maker'), model: mark('model'), description: mark('description') }];
    const marked = join(home, 'marked-workspace.json');
    writeFileSync(marked, JSON.stringify(doc));
    await answerChooser(browser, marked);
    await click(browser, 'workspace-open');
    await until(browser, 'the opened file', async () => (await logLines(browser)).some((l) => l.startsWith('info Opened workspace') && l.includes('marked-workspace.json')));
    // A marked profile name, and a marked host, whose refusal the log shows.
    await saveAs(browser, mark('profile'));
    await setField(browser, 'tcp-host', mark('host'));
    await click(browser, 'connect');
    await until(browser, 'the refused host in the log', async () => (await logLines(browser)).some((l) => l.includes('data-mark="host"')));
    // The slave view lists the marked template.
    await click(browser, 'mode-slave');
    await until(browser, 'the template list', async () => (await browser.$$(`${byTestId('template-select')} option`)).length > 1);
    const options = await browser.execute((sel) => [...document.querySelectorAll(sel)].map((o) => o.textContent), `${byTestId('template-select')} option`);
    assert.ok(options.some((o) => o.includes('data-mark="model"')), `the template list: ${options}`);
    await screenshot(browser, 'hostile-files-markup.png');
    assert.equal(await browser.execute(() => window.__ran ?? null), null, 'markup from a name ran');
    assert.equal(await browser.execute(() => document.querySelectorAll('img[data-mark]').length), 0, 'markup from a name became an element');
    await click(browser, 'mode-master');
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
