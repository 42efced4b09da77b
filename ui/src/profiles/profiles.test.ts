import { describe, expect, it } from 'vitest';
import { editBlockFields, saveEditing, startEditing } from '../blocks/actions';
import { memoryStore } from '../shared/testing/scriptedBackEnd';
import { createAppStore, type AppStore } from '../shell/appState';
import { PROFILES_KEY, SESSION_DEFAULTS } from './profileCompare';
import { createProfiles, selectProfileModified } from './profiles';

function rig(initial: Record<string, string> = {}) {
  const storage = memoryStore(initial);
  const store: AppStore = createAppStore(storage, 1024);
  const profiles = createProfiles(store, storage);
  return {
    storage,
    store,
    profiles,
    stored: () => JSON.parse(storage.data[PROFILES_KEY] ?? 'null'),
    names: () => store.get().profiles.map((p) => p.name),
    // As the selector shows it, through the view's memoised comparison.
    flag: () => (store.get().activeProfile === null ? 'none' : selectProfileModified(store.get()) ? 'Modified' : 'Saved'),
    // The block editor's own path: open the block inline, type a quantity, save.
    setQuantity(index: number, quantity: string) {
      startEditing(store, index);
      editBlockFields(store, { quantity });
      saveEditing(store);
    },
    restart: () => createAppStore(storage, 1024),
  };
}

// Stored before the session settings were kept: loading gives them their defaults.
const meter = {
  name: 'Meter',
  transport: 'rtu',
  tcp: { host: '10.0.0.7', port: 1502, unitId: 4, pollInterval: 250 },
  rtu: { port: '/dev/ttyUSB1', baudRate: 19200, dataBits: 7, stopBits: 2, parity: 'even', unitId: 9 },
  wordOrder: 'little',
  blocks: [{ name: 'Flow', address: 100, quantity: 2, type: 'float64', area: 'input' }],
};

describe('saving a profile', () => {
  it('stores the whole set-up in its fields and order, and survives a restart', () => {
    const r = rig();
    r.profiles.openNaming();
    r.profiles.saveAs('  Bench  ');
    expect(r.store.get().profileNaming).toBeNull();
    expect(r.flag()).toBe('Saved');
    const [entry] = r.stored();
    expect(Object.keys(entry)).toEqual(['name', 'transport', 'tcp', 'rtu', 'wordOrder', 'blocks', 'addresses']);
    expect(entry).toMatchObject({
      name: 'Bench',
      transport: 'tcp',
      tcp: { host: '127.0.0.1', port: 502, unitId: 1, pollInterval: 1000, timeoutMs: 5000, retries: 0, autoReconnect: true, reconnectMaxS: 10 },
      rtu: { port: '', baudRate: 9600, dataBits: 8, stopBits: 1, parity: 'none', unitId: 1, timeoutMs: 5000, retries: 0, autoReconnect: true, reconnectMaxS: 10 },
      wordOrder: 'big',
    });
    expect(entry.blocks).toHaveLength(6);
    expect(Object.keys(entry.blocks[0])).toEqual(['name', 'address', 'quantity', 'type', 'area']);

    const after = r.restart().get();
    expect(after.profiles.map((p) => p.name)).toEqual(['Bench']);
    expect(after.activeProfile).toBeNull();
  });

  it('refuses a blank name and one already stored, leaving storage and the name field as they are', () => {
    const r = rig({ [PROFILES_KEY]: JSON.stringify([meter]) });
    r.profiles.openNaming();
    for (const name of ['   ', 'Meter', ' Meter ']) {
      r.profiles.setNaming(name);
      r.profiles.saveAs(name);
    }
    expect(r.stored()).toEqual([meter]);
    expect(r.store.get().activeProfile).toBeNull();
    expect(r.store.get().profileNaming).toBe(' Meter ');
  });
});

describe('the modified flag', () => {
  it('follows a block quantity edited in the block editor and back, without saving', () => {
    const r = rig();
    r.profiles.saveAs('Bench');
    const written = r.storage.data[PROFILES_KEY];
    r.setQuantity(1, '5');
    expect(r.flag()).toBe('Modified');
    r.setQuantity(1, '3');
    expect(r.flag()).toBe('Saved');
    expect(r.storage.data[PROFILES_KEY]).toBe(written);
  });

  it.each<[string, (r: ReturnType<typeof rig>) => void]>([
    ['the TCP form', (r) => r.store.set((s) => ({ tcpForm: { ...s.tcpForm, port: 5020 } }))],
    ['an emptied number field', (r) => r.store.set((s) => ({ tcpForm: { ...s.tcpForm, unitId: 0 } }))],
    ['the transport', (r) => r.store.set({ masterTransport: 'rtu' })],
    ['a serial setting', (r) => r.store.set((s) => ({ masterSerial: { ...s.masterSerial, parity: 'odd' } }))],
  ])('is set by a change of %s', (_, edit) => {
    const r = rig();
    r.profiles.saveAs('Bench');
    edit(r);
    expect(r.flag()).toBe('Modified');
  });

  it('as the view reads it, follows each input of the comparison changed and changed back in turn', () => {
    const r = rig();
    r.profiles.saveAs('Bench');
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

  it('ignores what a profile does not hold (display options, slave settings) but not the word order', () => {
    const r = rig();
    r.profiles.saveAs('Bench');
    r.store.set({ format: 'hex', oneBased: true, slaveTransport: 'rtu' });
    expect(r.flag()).toBe('Saved');
    r.store.set({ wordOrder: 'little' });
    expect(r.flag()).toBe('Modified');
  });
});

describe('load, revert, save, delete', () => {
  it('loads every setting of a stored profile and recreates the form', () => {
    const r = rig({ [PROFILES_KEY]: JSON.stringify([meter]) });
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

  it('keeps the settings on "-- NEW --" and ignores a name that is not stored', () => {
    const r = rig({ [PROFILES_KEY]: JSON.stringify([meter]) });
    r.profiles.select('Meter');
    r.profiles.select(null);
    expect(r.store.get().activeProfile).toBeNull();
    expect(r.store.get().tcpForm).toEqual({ ...meter.tcp, ...SESSION_DEFAULTS });
    r.profiles.select('Nope');
    expect(r.store.get().activeProfile).toBeNull();
    expect(r.store.get().tcpForm).toEqual({ ...meter.tcp, ...SESSION_DEFAULTS });
  });

  it('drops an inline block edit when a profile replaces the blocks', () => {
    const r = rig({ [PROFILES_KEY]: JSON.stringify([meter]) });
    startEditing(r.store, 0);
    r.profiles.select('Meter');
    expect(r.store.get().blockEditor.editing).toBeNull();
    saveEditing(r.store);
    expect(r.store.get().blocks).toEqual(meter.blocks);
  });

  it('reverts an edited profile to what is stored', () => {
    const r = rig({ [PROFILES_KEY]: JSON.stringify([meter]) });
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

  it('"Save" overwrites the active profile and moves it to the end of the stored list', () => {
    const other = { ...meter, name: 'Other' };
    const r = rig({ [PROFILES_KEY]: JSON.stringify([meter, other]) });
    r.profiles.select('Meter');
    r.setQuantity(0, '9');
    r.profiles.save();
    expect(r.flag()).toBe('Saved');
    expect(r.stored().map((p: { name: string }) => p.name)).toEqual(['Other', 'Meter']);
    expect(r.stored()[1].blocks[0].quantity).toBe(9);
    expect(r.restart().get().profiles[1]!.blocks[0]!.quantity).toBe(9);
  });

  it('"Save as New" only clears the selection; Delete removes the active profile from storage', () => {
    const other = { ...meter, name: 'Other', tcp: { ...meter.tcp, ...SESSION_DEFAULTS }, rtu: { ...meter.rtu, ...SESSION_DEFAULTS } };
    const r = rig({ [PROFILES_KEY]: JSON.stringify([meter, other]) });
    r.profiles.select('Meter');
    r.profiles.saveAsNew();
    expect(r.store.get().activeProfile).toBeNull();
    expect(r.stored()).toEqual([meter, other]);

    r.profiles.select('Meter');
    r.profiles.remove();
    expect(r.store.get().activeProfile).toBeNull();
    expect(r.flag()).toBe('none');
    // Rewritten in today's form: its addresses marked as offsets.
    expect(r.stored()).toEqual([{ ...other, addresses: 'offset' }]);
    expect(r.store.get().blocks).toEqual(meter.blocks);
  });
});

describe('stored profiles at start', () => {
  it.each([
    ['a missing key', {}],
    ['text that is not JSON', { [PROFILES_KEY]: '[{"name": "Meter",' }],
    ['JSON that is not a list', { [PROFILES_KEY]: '{"name": "Meter"}' }],
  ])('%s gives an empty list, replaced by the next save', (_, initial: Record<string, string>) => {
    const r = rig(initial);
    expect(r.store.get().profiles).toEqual([]);
    r.profiles.saveAs('Bench');
    expect(r.stored().map((p: { name: string }) => p.name)).toEqual(['Bench']);
  });

  it('keeps blocks of types and areas the editor does not offer, and loads them unchanged', () => {
    const odd = { name: 'Odd', address: 7, quantity: 1, type: 'uint64', area: 'file' };
    const r = rig({ [PROFILES_KEY]: JSON.stringify([{ ...meter, blocks: [odd] }]) });
    r.profiles.select('Meter');
    expect(r.store.get().blocks).toEqual([odd]);
    expect(r.flag()).toBe('Saved');
  });
});
