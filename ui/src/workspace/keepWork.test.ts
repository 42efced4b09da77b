import { describe, expect, it } from 'vitest';
import { scriptedBackEnd } from '../shared/testing/scriptedBackEnd';
import { createAppStore, type AppStore } from '../shell/appState';
import type { Files } from '../wire';
import { createWorkspace, workspaceOf } from './actions';
import { createAutosave, type Delay } from './autosave';
import { createClosing } from './closing';
import { keepWork } from './keepWork';
import { shortcutOf } from './shortcuts';
import { workspaceText } from './workspace';

/** A one-shot timer that fires when the test says so. */
function manualDelay() {
  const pending = new Map<number, () => void>();
  let n = 0;
  const delay: Delay & { waiting(): number; fire(): void; sets(): number } = {
    set: (fn) => (pending.set(++n, fn), n),
    sets: () => n,
    clear: (h) => void pending.delete(h as number),
    waiting: () => pending.size,
    fire() {
      const due = [...pending.values()];
      pending.clear();
      due.forEach((fn) => fn());
    },
  };
  return delay;
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe('when the kept work is written', () => {
  it('once a moment after a change, with the changes made by then, and not when the text comes back to what the file holds', async () => {
    const written: string[] = [];
    const delay = manualDelay();
    const autosave = createAutosave(async (t) => void written.push(t), 'start', delay);
    autosave.changed('start');
    expect(delay.waiting()).toBe(0);
    autosave.changed('a');
    autosave.changed('b');
    expect(delay.waiting()).toBe(1);
    delay.fire();
    await autosave.flush();
    expect(written).toEqual(['b']);
    // Changes that never pause are written all the same: a later change does not put the write off.
    const sets = delay.sets();
    autosave.changed('c');
    autosave.changed('d');
    expect(delay.sets()).toBe(sets + 1);
    delay.fire();
    autosave.changed('c');
    delay.fire();
    await autosave.flush();
    expect(written).toEqual(['b', 'd', 'c']);
    autosave.changed('b');
    delay.fire();
    await autosave.flush();
    autosave.changed('c');
    autosave.changed('b');
    expect(delay.waiting()).toBe(0);
    await autosave.flush();
    expect(written).toEqual(['b', 'd', 'c', 'b']);
  });

  it('one write at a time, in order; a flush writes what waits at once and ends after every write', async () => {
    const started: string[] = [];
    const finish: (() => void)[] = [];
    const delay = manualDelay();
    const autosave = createAutosave((t) => (started.push(t), new Promise<void>((r) => finish.push(r))), null, delay);
    autosave.changed('a');
    delay.fire();
    autosave.changed('b');
    let flushed = false;
    const flushing = autosave.flush().then(() => (flushed = true));
    await settle();
    expect(started).toEqual(['a']);
    finish.shift()!();
    await settle();
    expect(started).toEqual(['a', 'b']);
    expect(flushed).toBe(false);
    finish.shift()!();
    await flushing;
    // Undoing a change while its write was out writes the older text again.
    autosave.changed('a');
    expect(delay.waiting()).toBe(1);
  });

  it('a text whose write failed is written again with the next change, even unchanged', async () => {
    const written: string[] = [];
    let fail = true;
    const delay = manualDelay();
    const autosave = createAutosave(async (t) => {
      if (fail) throw 'disk full';
      written.push(t);
    }, null, delay);
    autosave.changed('a');
    await autosave.flush();
    fail = false;
    autosave.changed('a');
    await autosave.flush();
    expect(written).toEqual(['a']);
  });
});

/** A back end whose state folder is one text; the files chooser answers /home/u/w.json. */
function rig(kept: { text: string | null; aside?: string | null; loadError?: string; asideError?: string }) {
  const disk = { ...kept, aside: kept.aside ?? null };
  const { invoke, calls } = scriptedBackEnd({
    state_load: () => {
      if (disk.loadError) throw disk.loadError;
      return disk.text;
    },
    state_save: (a) => void (disk.text = a.text as string),
    state_set_aside: () => {
      if (disk.asideError) throw disk.asideError;
      if (disk.text === null) return null;
      disk.aside = disk.text;
      disk.text = null;
      return { path: '/home/u/.local/state/quorvik/workspace.json.broken' };
    },
  });
  const store = createAppStore(null, 1024);
  const delay = manualDelay();
  const keep = keepWork(store, invoke, null, delay);
  const fileWrites: [string, string][] = [];
  const files: Files = {
    save: async (_t, _n, content) => (fileWrites.push(['chosen', content]), { path: '/home/u/w.json', shown: '~/w.json' }),
    open: async () => ({ path: '/home/u/plant.json', shown: '~/plant.json', text: workspaceText(workspaceOf(createAppStore(null, 1024).get())) }),
    choose: async () => null,
    saveTo: async (path, content) => {
      if (path === '/readonly/w.json') throw 'Could not save /readonly/w.json: Permission denied';
      fileWrites.push([path, content]);
      return { path, shown: path.replace('/home/u', '~') };
    },
  };
  const workspace = createWorkspace(store, files, null, keep);
  const windowCalls: string[] = [];
  const closing = createClosing(store, keep, workspace, { close: async () => void windowCalls.push('close'), quit: async () => void windowCalls.push('quit') });
  return {
    store, keep, workspace, closing, disk, delay, fileWrites, windowCalls,
    saves: () => calls.filter(([c]) => c === 'state_save').length,
    log: () => store.get().log.entries().map((e) => `${e.direction} ${e.message}`),
  };
}

function changePort(store: AppStore, port: number) {
  store.set((s) => ({ tcpForm: { ...s.tcpForm, port } }));
}

describe('keeping the work across starts', () => {
  it('keeps the blocks, the port and the display a moment after they change, and a fresh page brings them back', async () => {
    const a = rig({ text: null });
    await a.keep.restore();
    expect(a.saves()).toBe(0);
    a.store.set({ blocks: [{ name: 'Flow', address: 100, quantity: 2, type: 'float32', area: 'input' }], format: 'hex', addressing: 'prefix' as const });
    changePort(a.store, 1502);
    expect(a.saves()).toBe(0);
    a.delay.fire();
    await a.keep.flush();
    expect(a.saves()).toBe(1);

    const b = rig({ text: a.disk.text });
    await b.keep.restore();
    const s = b.store.get();
    expect([s.blocks, s.format, s.addressing, s.tcpForm.port, s.workspaceFile]).toEqual([a.store.get().blocks, 'hex', 'prefix', 1502, null]);
    expect(b.log()).toEqual(['info Restored the work of the last session']);
    b.delay.fire();
    await b.keep.flush();
    expect(b.saves()).toBe(0);
  });

  it("follows the workspace file: changed by a change, unchanged once it is undone or saved, and after a restart the same", async () => {
    const a = rig({ text: null });
    await a.keep.restore();
    await a.workspace.open();
    expect(a.store.get().workspaceFile).toEqual({ path: '/home/u/plant.json', name: 'plant.json' });
    changePort(a.store, 1502);
    expect(a.store.get().workspaceChanged).toBe(true);
    changePort(a.store, 502);
    expect(a.store.get().workspaceChanged).toBe(false);
    changePort(a.store, 1503);
    a.delay.fire();
    await a.keep.flush();

    const b = rig({ text: a.disk.text });
    await b.keep.restore();
    expect(b.store.get().workspaceFile).toEqual({ path: '/home/u/plant.json', name: 'plant.json' });
    expect(b.store.get().workspaceChanged).toBe(true);
    expect(b.log()).toEqual(['info Restored the work of the last session (plant.json, with changes not saved to it)']);
    changePort(b.store, 502);
    expect(b.store.get().workspaceChanged).toBe(false);
    changePort(b.store, 1504);
    expect(await b.workspace.saveCurrent()).toBe(true);
    expect(b.fileWrites.map(([p, c]) => [p, JSON.parse(c).connection.tcp.port])).toEqual([['/home/u/plant.json', 1504]]);
    expect(b.store.get().workspaceChanged).toBe(false);
    expect(b.log().at(-1)).toBe('info Saved to ~/plant.json');
  });

  it('asks for a file on the first save and belongs to it from then on', async () => {
    const r = rig({ text: null });
    await r.keep.restore();
    expect(await r.workspace.saveCurrent()).toBe(true);
    expect(r.fileWrites.map(([p]) => p)).toEqual(['chosen']);
    expect(r.store.get().workspaceFile).toEqual({ path: '/home/u/w.json', name: 'w.json' });
    await r.workspace.saveCurrent();
    expect(r.fileWrites.map(([p]) => p)).toEqual(['chosen', '/home/u/w.json']);
  });

  it.each([
    ['not JSON', { text: '{"kind": ' }, 'The work kept from the last session could not be read: it is not JSON; starting with defaults; the file is kept as /home/u/.local/state/quorvik/workspace.json.broken'],
    ['a newer version', { text: '{"kind": "quorvik-workspace", "version": 99}' }, 'The work kept from the last session could not be read: it was written by a newer Quorvik (version 99; this one reads up to 3); starting with defaults; the file is kept as /home/u/.local/state/quorvik/workspace.json.broken'],
    ['a broken file reference', { text: '{"kind": "quorvik-workspace", "version": 2, "workspaceFile": {"path": 3}}' }, 'The work kept from the last session could not be read: workspaceFile must be null or a path and a name; starting with defaults; the file is kept as /home/u/.local/state/quorvik/workspace.json.broken'],
    ['a file that cannot be read', { text: 'x', loadError: 'Could not open /s/workspace.json: Permission denied' }, 'Could not read the work kept from the last session: Could not open /s/workspace.json: Permission denied; starting with defaults; the file is kept as /home/u/.local/state/quorvik/workspace.json.broken'],
  ])('sets aside a kept file with %s, says so, and starts with defaults', async (_, kept, line) => {
    const r = rig(kept);
    await r.keep.restore();
    expect(r.log()).toEqual([`error ${line}`]);
    expect(r.disk.aside).toBe(kept.text);
    expect(workspaceOf(r.store.get())).toEqual(workspaceOf(createAppStore(null, 1024).get()));
    changePort(r.store, 1502);
    r.delay.fire();
    await r.keep.flush();
    expect(JSON.parse(r.disk.text!).connection.tcp.port).toBe(1502);
  });

  it('writes nothing over a kept file it could neither read nor set aside', async () => {
    const r = rig({ text: '{"kind": ', asideError: 'Permission denied' });
    await r.keep.restore();
    expect(r.log()).toEqual([
      'error The work kept from the last session could not be read: it is not JSON; starting with defaults; it could not be set aside (Permission denied), so the work of this session is not kept',
    ]);
    changePort(r.store, 1502);
    r.delay.fire();
    await r.keep.flush();
    expect(r.saves()).toBe(0);
    expect(r.disk.text).toBe('{"kind": ');
  });

  it('says once that the work cannot be kept, and when it can again', async () => {
    let fail = true;
    const { invoke } = scriptedBackEnd({
      state_load: () => null,
      state_save: () => {
        if (fail) throw 'Could not write /s/workspace.json: No space left on device';
      },
    });
    const store = createAppStore(null, 1024);
    const delay = manualDelay();
    const keep = keepWork(store, invoke, null, delay);
    await keep.restore();
    for (const port of [1, 2]) {
      changePort(store, port);
      delay.fire();
      await keep.flush();
    }
    fail = false;
    changePort(store, 3);
    delay.fire();
    await keep.flush();
    expect(store.get().log.entries().map((e) => e.message)).toEqual([
      'Could not keep the work: Could not write /s/workspace.json: No space left on device',
      'Keeping the work again',
    ]);
  });
});

describe('closing the window', () => {
  it('without changes to a workspace file closes at once, the waiting change written first', async () => {
    const r = rig({ text: null });
    await r.keep.restore();
    changePort(r.store, 1502);
    expect(await r.closing.requested()).toBe('close');
    expect(JSON.parse(r.disk.text!).connection.tcp.port).toBe(1502);
    expect(r.store.get().closeQuestion).toBe(false);
  });

  it('with changes to a workspace file asks; Cancel keeps the window, Save writes the file and closes', async () => {
    const r = rig({ text: null });
    await r.keep.restore();
    await r.workspace.open();
    changePort(r.store, 1502);
    expect(await r.closing.requested()).toBe('asking');
    expect(await r.closing.requested()).toBe('asking');
    expect(r.store.get().closeQuestion).toBe(true);
    await r.closing.answer('cancel');
    expect([r.store.get().closeQuestion, r.windowCalls, r.fileWrites]).toEqual([false, [], []]);

    expect(await r.closing.requested()).toBe('asking');
    await r.closing.answer('save');
    expect(r.fileWrites.map(([p, c]) => [p, JSON.parse(c).connection.tcp.port])).toEqual([['/home/u/plant.json', 1502]]);
    expect(r.windowCalls).toEqual(['close']);
    const kept = JSON.parse(r.disk.text!);
    expect([kept.connection.tcp.port, kept.workspaceChanged, kept.workspaceFile.name]).toEqual([1502, false, 'plant.json']);
  });

  it("Discard closes without writing the file and keeps the file's own content for the next start", async () => {
    const r = rig({ text: null });
    await r.keep.restore();
    await r.workspace.open();
    changePort(r.store, 1502);
    r.delay.fire();
    await r.keep.flush();
    await r.closing.requested();
    await r.closing.answer('discard');
    expect([r.fileWrites, r.windowCalls]).toEqual([[], ['close']]);
    const next = rig({ text: r.disk.text });
    await next.keep.restore();
    expect([next.store.get().tcpForm.port, next.store.get().workspaceChanged, next.store.get().workspaceFile?.name]).toEqual([502, false, 'plant.json']);
  });

  it('a save that fails keeps the window open and says why', async () => {
    const r = rig({ text: null });
    await r.keep.restore();
    r.keep.belongsTo({ path: '/readonly/w.json', name: 'w.json' }, workspaceOf(r.store.get()));
    changePort(r.store, 1502);
    await r.closing.requested();
    await r.closing.answer('save');
    expect([r.windowCalls, r.store.get().closeQuestion]).toEqual([[], false]);
    expect(r.log().at(-1)).toBe('error Could not save /readonly/w.json: Permission denied');
  });
});

describe('workspace keys', () => {
  const key = (k: string, mods: Partial<KeyboardEvent> = {}) => shortcutOf({ key: k, ctrlKey: true, metaKey: false, altKey: false, shiftKey: false, ...mods });
  it.each([
    ['s', {}, 'save'],
    ['S', { shiftKey: true }, 'save-as'],
    ['o', {}, 'open'],
    ['q', {}, 'quit'],
    ['Q', {}, 'quit'],
    ['q', { ctrlKey: false }, null],
    ['s', { altKey: true }, null],
    ['O', { shiftKey: true }, null],
    ['c', {}, null],
  ] as const)('%s with %o is %s', (k, mods, want) => {
    expect(key(k, mods)).toBe(want);
  });
});
