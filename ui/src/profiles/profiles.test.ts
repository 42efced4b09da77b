import { describe, expect, it } from 'vitest';
import { editBlockFields, saveEditing, startEditing } from '../blocks/actions';
import { memoryStore, profileFolder, scriptedBackEnd, type Handler } from '../shared/testing/scriptedBackEnd';
import { createAppStore, type AppStore } from '../shell/appState';
import { PROFILES_KEY, SESSION_DEFAULTS } from './profileCompare';
import { createProfiles, selectProfileModified } from './profiles';

type Disk = ReturnType<typeof profileFolder>;

/** One window: its store, its storage and its profiles, on a profile folder it may share with others. */
function windowOn(disk: Disk, initial: Record<string, string> = {}, override: Record<string, Handler> = {}) {
  const storage = memoryStore(initial);
  const store: AppStore = createAppStore(storage, 1024);
  const backEnd = scriptedBackEnd({ ...disk.handlers, ...override });
  const profiles = createProfiles(store, backEnd.invoke, storage);
  return {
    storage,
    store,
    profiles,
    calls: backEnd.calls,
    names: () => store.get().profiles.map((p) => p.name),
    // As the selector shows it, through the view's memoised comparison.
    flag: () => (store.get().activeProfile === null ? 'none' : selectProfileModified(store.get()) ? 'Modified' : 'Saved'),
    // The block editor's own path: open the block inline, type a quantity, save.
    setQuantity(index: number, quantity: string) {
      startEditing(store, index);
      editBlockFields(store, { quantity });
      saveEditing(store);
    },
    log: () => store.get().log.entries().map((e) => `${e.direction} ${e.message}`),
    question: () => {
      const c = store.get().confirm;
      return c?.kind === 'profile-conflict' ? c : null;
    },
  };
}

/** A window started on the folder (the stored profiles moved, the list read), as the page starts. */
async function started(disk: Disk = profileFolder(), initial: Record<string, string> = {}) {
  const w = windowOn(disk, initial);
  await w.profiles.start();
  return w;
}

// Stored before the session settings were kept: loading gives them their defaults.
const meter = {
  name: 'Meter',
  transport: 'rtu',
  tcp: { host: '10.0.0.7', port: 1502, unitId: 4, pollInterval: 250 },
  rtu: { port: '/dev/ttyUSB1', baudRate: 19200, dataBits: 7, stopBits: 2, parity: 'even', unitId: 9 },
  wordOrder: 'little',
  blocks: [{ name: 'Flow', address: 100, quantity: 2, type: 'float64', area: 'input' }],
  addresses: 'offset',
};

const diskWith = (...profiles: ({ name: string } & Record<string, unknown>)[]) => {
  const disk = profileFolder();
  for (const p of profiles) disk.write(p.name, p);
  return disk;
};

describe('saving a profile', () => {
  it('writes the whole set-up in its fields and order to its own file, there for the next window', async () => {
    const disk = profileFolder();
    const r = await started(disk);
    r.profiles.openNaming();
    await r.profiles.saveAs('  Bench  ');
    expect(r.store.get().profileNaming).toBeNull();
    expect(r.flag()).toBe('Saved');
    const [entry] = disk.profiles();
    expect(Object.keys(entry!)).toEqual(['name', 'transport', 'tcp', 'rtu', 'wordOrder', 'blocks', 'addresses']);
    expect(entry).toMatchObject({
      name: 'Bench',
      transport: 'tcp',
      tcp: { host: '127.0.0.1', port: 502, unitId: 1, pollInterval: 1000, timeoutMs: 5000, retries: 0, autoReconnect: true, reconnectMaxS: 10 },
      rtu: { port: '', baudRate: 9600, dataBits: 8, stopBits: 1, parity: 'none', unitId: 1, timeoutMs: 5000, retries: 0, autoReconnect: true, reconnectMaxS: 10 },
      wordOrder: 'big',
    });
    expect(entry!.blocks).toHaveLength(6);
    expect(Object.keys((entry!.blocks as object[])[0]!)).toEqual(['name', 'address', 'quantity', 'type', 'area']);
    // Nothing of it in the window's storage.
    expect(r.storage.data).toEqual({});

    const after = (await started(disk)).store.get();
    expect(after.profiles.map((p) => p.name)).toEqual(['Bench']);
    expect(after.activeProfile).toBeNull();
  });

  it('refuses a blank name and one already listed, leaving the files and the name field as they are', async () => {
    const disk = diskWith(meter);
    const r = await started(disk);
    r.profiles.openNaming();
    for (const name of ['   ', 'Meter', ' Meter ']) {
      r.profiles.setNaming(name);
      await r.profiles.saveAs(name);
    }
    expect(disk.profiles()).toEqual([meter]);
    expect(r.calls.map(([c]) => c)).toEqual(['profile_list']);
    expect(r.store.get().activeProfile).toBeNull();
    expect(r.store.get().profileNaming).toBe(' Meter ');
  });

  it("logs the back end's refusal and keeps the selection and the list", async () => {
    const r = windowOn(profileFolder(), {}, {
      profile_save: () => {
        throw 'Could not write /home/user/.config/quorvik/profiles/Bench.json: No space left on device';
      },
    });
    await r.profiles.start();
    await r.profiles.saveAs('Bench');
    expect(r.store.get().activeProfile).toBeNull();
    expect(r.names()).toEqual([]);
    expect(r.log()).toEqual(['error Could not save the profile "Bench": Could not write /home/user/.config/quorvik/profiles/Bench.json: No space left on device']);
  });
});

describe('the modified flag', () => {
  it('follows a block quantity edited in the block editor and back, without saving', async () => {
    const disk = profileFolder();
    const r = await started(disk);
    await r.profiles.saveAs('Bench');
    const written = JSON.stringify(disk.profiles());
    r.setQuantity(1, '5');
    expect(r.flag()).toBe('Modified');
    r.setQuantity(1, '3');
    expect(r.flag()).toBe('Saved');
    expect(JSON.stringify(disk.profiles())).toBe(written);
  });

  it.each<[string, (r: ReturnType<typeof windowOn>) => void]>([
    ['the TCP form', (r) => r.store.set((s) => ({ tcpForm: { ...s.tcpForm, port: 5020 } }))],
    ['an emptied number field', (r) => r.store.set((s) => ({ tcpForm: { ...s.tcpForm, unitId: 0 } }))],
    ['the transport', (r) => r.store.set({ masterTransport: 'rtu' })],
    ['a serial setting', (r) => r.store.set((s) => ({ masterSerial: { ...s.masterSerial, parity: 'odd' } }))],
  ])('is set by a change of %s', async (_, edit) => {
    const r = await started();
    await r.profiles.saveAs('Bench');
    edit(r);
    expect(r.flag()).toBe('Modified');
  });

  it('as the view reads it, follows each input of the comparison changed and changed back in turn', async () => {
    const r = await started();
    await r.profiles.saveAs('Bench');
    const [bench] = r.store.get().profiles;
    const other = { ...bench!, name: 'Other', tcp: { ...bench!.tcp, port: 5020 } };
    r.store.set({ profiles: [bench!, other] });
    const s0 = r.store.get();
    const edits: [string, Partial<typeof s0>][] = [
      ['TCP form', { tcpForm: { ...s0.tcpForm, port: 5020 } }],
      ['transport', { masterTransport: 'rtu' }],
      ['serial', { masterSerial: { ...s0.masterSerial, parity: 'odd' } }],
      ['blocks', { blocks: s0.blocks.slice(1) }],
      ['active profile', { activeProfile: 'Other' }],
      ['stored list', { profiles: [other, { ...other, name: 'Bench' }] }],
    ];
    expect(r.flag()).toBe('Saved');
    for (const [what, edit] of edits) {
      r.store.set(edit);
      const changed = r.flag();
      r.store.set(s0);
      expect([what, changed, r.flag()]).toEqual([what, 'Modified', 'Saved']);
    }
  });

  it('ignores what a profile does not hold (display options, slave settings) but not the word order', async () => {
    const r = await started();
    await r.profiles.saveAs('Bench');
    r.store.set({ format: 'hex', addressing: 'prefix' as const, slaveTransport: 'rtu' });
    expect(r.flag()).toBe('Saved');
    r.store.set({ wordOrder: 'little' });
    expect(r.flag()).toBe('Modified');
  });
});

describe('load, revert, save, delete', () => {
  it('loads every setting of a listed profile and recreates the form', async () => {
    const r = await started(diskWith(meter));
    const version = r.store.get().tcpFormVersion;
    r.profiles.select('Meter');
    const s = r.store.get();
    expect(s.masterTransport).toBe('rtu');
    expect(s.tcpForm).toEqual({ ...meter.tcp, ...SESSION_DEFAULTS });
    expect(s.tcpFormVersion).toBe(version + 1);
    expect(s.masterSerial).toEqual({ ...meter.rtu, ...SESSION_DEFAULTS });
    expect(s.blocks).toEqual(meter.blocks);
    expect(s.wordOrder).toBe('little');
    expect(r.flag()).toBe('Saved');
  });

  it('keeps the settings on "-- NEW --" and ignores a name that is not listed', async () => {
    const r = await started(diskWith(meter));
    r.profiles.select('Meter');
    r.profiles.select(null);
    expect(r.store.get().activeProfile).toBeNull();
    expect(r.store.get().tcpForm).toEqual({ ...meter.tcp, ...SESSION_DEFAULTS });
    r.profiles.select('Nope');
    expect(r.store.get().activeProfile).toBeNull();
    expect(r.store.get().tcpForm).toEqual({ ...meter.tcp, ...SESSION_DEFAULTS });
  });

  it('drops an inline block edit when a profile replaces the blocks', async () => {
    const r = await started(diskWith(meter));
    startEditing(r.store, 0);
    r.profiles.select('Meter');
    expect(r.store.get().blockEditor.editing).toBeNull();
    saveEditing(r.store);
    expect(r.store.get().blocks).toEqual(meter.blocks);
  });

  it('reverts an edited profile to what is stored', async () => {
    const r = await started(diskWith(meter));
    r.profiles.select('Meter');
    r.setQuantity(0, '9');
    r.store.set((s) => ({ tcpForm: { ...s.tcpForm, host: '10.0.0.8' }, masterTransport: 'tcp' }));
    expect(r.flag()).toBe('Modified');
    r.profiles.revert();
    expect(r.flag()).toBe('Saved');
    expect(r.store.get().blocks[0]!.quantity).toBe(2);
    expect(r.store.get().tcpForm.host).toBe('10.0.0.7');
    expect(r.store.get().masterTransport).toBe('rtu');
  });

  it('"Save" overwrites the active profile and moves it to the end of the list, as on disk', async () => {
    const other = { ...meter, name: 'Other' };
    const disk = diskWith(meter, other);
    const r = await started(disk);
    r.profiles.select('Meter');
    r.setQuantity(0, '9');
    await r.profiles.save();
    expect(r.flag()).toBe('Saved');
    expect(r.names()).toEqual(['Other', 'Meter']);
    expect(disk.names()).toEqual(['Other', 'Meter']);
    expect((disk.profiles()[1]!.blocks as { quantity: number }[])[0]!.quantity).toBe(9);
    expect((await started(disk)).store.get().profiles[1]!.blocks[0]!.quantity).toBe(9);
  });

  it('"Save as New" only clears the selection; Delete removes the active profile\'s file', async () => {
    const other = { ...meter, name: 'Other' };
    const disk = diskWith(meter, other);
    const r = await started(disk);
    r.profiles.select('Meter');
    r.profiles.saveAsNew();
    expect(r.store.get().activeProfile).toBeNull();
    expect(disk.profiles()).toEqual([meter, other]);

    r.profiles.select('Meter');
    await r.profiles.remove();
    expect(r.store.get().activeProfile).toBeNull();
    expect(r.flag()).toBe('none');
    expect(r.names()).toEqual(['Other']);
    expect(disk.profiles()).toEqual([other]);
    expect(r.store.get().blocks).toEqual(meter.blocks);
  });

  it('keeps blocks of types and areas the editor does not offer, and loads them unchanged', async () => {
    const odd = { name: 'Odd', address: 7, quantity: 1, type: 'uint64', area: 'file' };
    const r = await started(diskWith({ ...meter, blocks: [odd] }));
    r.profiles.select('Meter');
    expect(r.store.get().blocks).toEqual([odd]);
    expect(r.flag()).toBe('Saved');
  });
});

describe('windows sharing the profile folder', () => {
  it('keep both profiles when each saves its own, and each list shows both once read again', async () => {
    const disk = profileFolder();
    const one = await started(disk);
    const other = await started(disk);
    await one.profiles.saveAs('Inverter');
    other.store.set({ masterTransport: 'rtu' });
    await other.profiles.saveAs('Meter');
    expect(disk.names()).toEqual(['Inverter', 'Meter']);
    await one.profiles.refresh();
    await other.profiles.refresh();
    expect(one.names()).toEqual(['Inverter', 'Meter']);
    expect(other.names()).toEqual(['Inverter', 'Meter']);
    expect((await started(disk)).names()).toEqual(['Inverter', 'Meter']);
    expect(one.flag()).toBe('Saved');
  });

  it('asks before a save replaces a change made in another window since the profile was loaded', async () => {
    const disk = diskWith(meter);
    const mine = await started(disk);
    const theirs = await started(disk);
    mine.profiles.select('Meter');
    theirs.profiles.select('Meter');
    theirs.setQuantity(0, '4');
    await theirs.profiles.save();

    // The list read again shows their change, and mine differs from it; still, a save asks.
    mine.setQuantity(0, '7');
    await mine.profiles.refresh();
    expect(mine.flag()).toBe('Modified');
    await mine.profiles.save();
    expect(mine.question()).toMatchObject({ name: 'Meter', conflict: 'changed', action: 'save' });
    expect((disk.profiles()[0]!.blocks as { quantity: number }[])[0]!.quantity).toBe(4);

    // Cancel leaves their profile; asked again, Replace writes mine.
    mine.store.set({ confirm: null });
    await mine.profiles.save();
    const question = mine.question()!;
    mine.store.set({ confirm: null });
    await mine.profiles.overrule(question);
    expect((disk.profiles()[0]!.blocks as { quantity: number }[])[0]!.quantity).toBe(7);
    expect(mine.flag()).toBe('Saved');
    // From now on mine is the loaded revision: the next save goes without a question.
    mine.setQuantity(0, '8');
    await mine.profiles.save();
    expect(mine.question()).toBeNull();
    // And theirs, still holding the revision it saved, is asked in turn.
    theirs.setQuantity(0, '5');
    await theirs.profiles.save();
    expect(theirs.question()).toMatchObject({ conflict: 'changed' });
  });

  it('asks before saving a new name that another window saved meanwhile, and before deleting a changed profile', async () => {
    const disk = diskWith(meter);
    const mine = await started(disk);
    disk.write('Bench', { transport: 'tcp' });
    await mine.profiles.saveAs('Bench');
    expect(mine.question()).toMatchObject({ name: 'Bench', conflict: 'exists', action: 'save' });
    expect(disk.profiles()[1]).toEqual({ transport: 'tcp', name: 'Bench' });

    mine.store.set({ confirm: null });
    mine.profiles.select('Meter');
    disk.write('Meter', { ...meter, transport: 'tcp' });
    await mine.profiles.remove();
    const question = mine.question()!;
    expect(question).toMatchObject({ name: 'Meter', conflict: 'changed', action: 'delete' });
    expect(disk.names()).toContain('Meter');
    mine.store.set({ confirm: null });
    await mine.profiles.overrule(question);
    expect(disk.names()).toEqual(['Bench']);
    expect(mine.names()).toEqual(['Bench']);
  });

  it('lets go of the active profile once it is gone from disk, and says so', async () => {
    const disk = diskWith(meter);
    const r = await started(disk);
    r.profiles.select('Meter');
    disk.erase('Meter');
    await r.profiles.refresh();
    expect(r.store.get().activeProfile).toBeNull();
    expect(r.names()).toEqual([]);
    expect(r.log()).toEqual([`info Profile "Meter" is no longer in ${disk.folder}`]);
  });

  it('takes one save at a time: a second press while the first is on its way asks nothing', async () => {
    const disk = diskWith(meter);
    const r = await started(disk);
    r.profiles.select('Meter');
    r.setQuantity(0, '9');
    await Promise.all([r.profiles.save(), r.profiles.save()]);
    expect(r.question()).toBeNull();
    expect(r.calls.filter(([c]) => c === 'profile_save')).toHaveLength(1);
    expect(r.flag()).toBe('Saved');
  });

  it('a read of the folder that began before a save landed does not take the saved profile away', async () => {
    const disk = profileFolder();
    let release: () => void = () => {};
    let held = false;
    const list = disk.handlers.profile_list!;
    const r = windowOn(disk, {}, {
      profile_list: (args) => {
        if (!held) return list(args);
        const answer = list(args);
        return new Promise((resolve) => (release = () => resolve(answer)));
      },
    });
    await r.profiles.start();
    held = true;
    const reading = r.profiles.refresh();
    held = false;
    await r.profiles.saveAs('Bench');
    release();
    await reading;
    expect(r.names()).toEqual(['Bench']);
    expect(r.store.get().activeProfile).toBe('Bench');
    expect(r.log()).toEqual([]);
  });

  it('names a file that holds no profile in the log once, however often the list is read', async () => {
    const disk = diskWith(meter);
    const r = windowOn(disk, {}, {
      profile_list: () => ({
        ...(disk.handlers.profile_list!({}) as object),
        skipped: [{ file: 'cut.json', reason: 'not JSON: unexpected end of input' }],
      }),
    });
    await r.profiles.start();
    await r.profiles.refresh();
    expect(r.names()).toEqual(['Meter']);
    expect(r.log()).toEqual([`error Profile file ${disk.folder}/cut.json skipped: not JSON: unexpected end of input`]);
  });
});

describe("the profiles of the window's storage, moved to files at the first start", () => {
  // Stored before offsets: 40001 is holding offset 0.
  const older = { name: 'Older', transport: 'tcp', blocks: [{ name: 'V', address: 40001, quantity: 1, type: 'uint16', area: 'holding' }] };

  it('are written each to a file once, a name already on disk kept as it is, and the move is logged', async () => {
    const onDisk = { ...meter, transport: 'tcp' };
    const disk = diskWith(onDisk);
    const r = await started(disk, { [PROFILES_KEY]: JSON.stringify([meter, older, { transport: 'rtu' }]) });
    expect(r.log()).toEqual([
      `info Moved 1 profile from the window's storage to ${disk.folder}`,
      `info Profile "Meter" from the window's storage was not moved: ${disk.folder} has a profile of that name`,
    ]);
    expect(disk.profiles()).toEqual([onDisk, older]);
    expect(r.storage.data).toEqual({});
    expect(r.names()).toEqual(['Meter', 'Older']);
    // Still read as the offsets it meant.
    r.profiles.select('Older');
    expect(r.store.get().blocks[0]!.address).toBe(0);
    expect(r.flag()).toBe('Saved');

    // The next start has nothing left to move.
    const next = await started(disk, r.storage.data);
    expect(next.calls.map(([c]) => c)).toEqual(['profile_list']);
    expect(next.log()).toEqual([]);
  });

  it('stay in the storage when the move fails, for the next start', async () => {
    const stored = JSON.stringify([older]);
    const r = windowOn(profileFolder(), { [PROFILES_KEY]: stored }, {
      profile_import: () => {
        throw 'Could not make /home/user/.config/quorvik/profiles: Permission denied';
      },
    });
    await r.profiles.start();
    expect(r.storage.data[PROFILES_KEY]).toBe(stored);
    expect(r.log()).toEqual([
      "error Could not move the stored profiles to files: Could not make /home/user/.config/quorvik/profiles: Permission denied; they stay in the window's storage until the next start",
    ]);
  });

  it('keeps in the storage only those the folder refused, and clears a key that holds nothing to move', async () => {
    const bad = { name: 'x'.repeat(300) };
    const disk = profileFolder();
    const r = windowOn(disk, { [PROFILES_KEY]: JSON.stringify([older, bad]) }, {
      profile_import: () => ({ folder: disk.folder, moved: ['Older'], kept: [], refused: [{ name: bad.name, reason: 'The profile name is too long' }] }),
    });
    await r.profiles.start();
    expect(JSON.parse(r.storage.data[PROFILES_KEY]!)).toEqual([bad]);
    expect(r.log()[1]).toBe(`error Stored profile "${bad.name}" was not moved: The profile name is too long; it stays in the window's storage`);

    const empty = await started(profileFolder(), { [PROFILES_KEY]: 'not JSON' });
    expect(empty.storage.data).toEqual({});
    expect(empty.calls.map(([c]) => c)).toEqual(['profile_list']);
  });
});
