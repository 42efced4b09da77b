import { describe, expect, it } from 'vitest';
import type { RegisterBlock } from '../shared/records';
import { memoryStore } from '../shared/testing/scriptedBackEnd';
import { profileFolderOf } from './profileFiles';
import {
  canSaveAs,
  isModified,
  loadProfile,
  PROFILES_KEY,
  profilesToMove,
  revertProfile,
  saveProfile,
  type MasterSetup,
  type ProfileState,
} from './profileCompare';

const blocks = (): RegisterBlock[] => [
  { name: 'Voltage', address: 2999, quantity: 3, type: 'float32', area: 'holding' },
  { name: 'Current', address: 3005, quantity: 3, type: 'float32', area: 'holding' },
];

const setup = (): MasterSetup => ({
  transport: 'tcp',
  tcp: { host: '192.168.1.20', port: 502, unitId: 1, pollInterval: 1000 },
  rtu: { port: '/dev/ttyUSB0', baudRate: 19200, dataBits: 8, stopBits: 1, parity: 'even', unitId: 3 },
  wordOrder: 'little',
  blocks: blocks(),
});

const empty: ProfileState = { profiles: [], active: null };
const saved = (name = 'Meter', s = setup()) => saveProfile(empty, name, s);
const clearActive = (state: ProfileState): ProfileState => ({ ...state, active: null });

describe('modified flag', () => {
  it('follows an edited block quantity and returns to saved when it is set back', () => {
    const state = saved();
    const s = setup();
    expect(isModified(state, s)).toBe(false);
    s.blocks[1]!.quantity = 4;
    expect(isModified(state, s)).toBe(true);
    s.blocks[1]!.quantity = 3;
    expect(isModified(state, s)).toBe(false);
  });

  it.each<[string, (s: MasterSetup) => void]>([
    ['transport', (s) => (s.transport = 'rtu')],
    ['word order', (s) => (s.wordOrder = 'big')],
    ['host', (s) => (s.tcp.host = '192.168.1.21')],
    ['port', (s) => (s.tcp.port = 5020)],
    ['TCP unit id', (s) => (s.tcp.unitId = 0)],
    ['poll interval', (s) => (s.tcp.pollInterval = 250)],
    ['serial port', (s) => (s.rtu.port = '')],
    ['baud rate', (s) => (s.rtu.baudRate = 9600)],
    ['data bits', (s) => (s.rtu.dataBits = 7)],
    ['stop bits', (s) => (s.rtu.stopBits = 2)],
    ['parity', (s) => (s.rtu.parity = 'odd')],
    ['serial unit id', (s) => (s.rtu.unitId = 1)],
    ['TCP timeout', (s) => (s.tcp.timeoutMs = 250)],
    ['TCP retries', (s) => (s.tcp.retries = 2)],
    ['TCP auto-reconnect', (s) => (s.tcp.autoReconnect = false)],
    ['TCP longest retry pause', (s) => (s.tcp.reconnectMaxS = 60)],
    ['serial timeout', (s) => (s.rtu.timeoutMs = 250)],
    ['serial retries', (s) => (s.rtu.retries = 1)],
    ['serial auto-reconnect', (s) => (s.rtu.autoReconnect = false)],
    ['serial longest retry pause', (s) => (s.rtu.reconnectMaxS = 1)],
    ['block name', (s) => (s.blocks[0]!.name = 'U')],
    ['block address', (s) => (s.blocks[0]!.address = 3000)],
    ['block type', (s) => (s.blocks[0]!.type = 'int32')],
    ['block area', (s) => (s.blocks[0]!.area = 'input')],
    ['block order', (s) => (s.blocks = [...s.blocks].reverse())],
    ['block count', (s) => (s.blocks = s.blocks.slice(1))],
  ])('an edited %s is modified', (_, edit) => {
    const s = setup();
    edit(s);
    expect(isModified(saved(), s)).toBe(true);
  });

  it('ignores view-only members on blocks', () => {
    const s = setup();
    Object.assign(s.blocks[0]!, { key: 17 });
    expect(isModified(saved(), s)).toBe(false);
  });

  it('compares absent TCP values as the form defaults', () => {
    const stored = setup();
    stored.tcp = { host: '127.0.0.1', port: 502, unitId: 1, pollInterval: 1000 };
    const s = setup();
    s.tcp = { port: null };
    expect(isModified(saved('Meter', stored), s)).toBe(false);
    s.tcp = { port: 0 };
    expect(isModified(saved('Meter', stored), s)).toBe(true);
  });

  it.each<[string, ProfileState]>([
    ['no profile is active', { profiles: saved().profiles, active: null }],
    ['the active name is no longer stored', { profiles: [], active: 'Meter' }],
  ])('is never set when %s', (_, state) => {
    const s = setup();
    s.transport = 'rtu';
    expect(isModified(state, s)).toBe(false);
  });
});

describe('save, load, revert, delete', () => {
  it('saves under the trimmed name, and overwriting moves the profile to the end', () => {
    let state = saveProfile(empty, '  Meter ', setup());
    state = saveProfile(state, 'Inverter', setup());
    expect(state.profiles.map((p) => p.name)).toEqual(['Meter', 'Inverter']);
    const s = setup();
    s.tcp.port = 5020;
    state = saveProfile(state, 'Meter', s);
    expect(state.profiles.map((p) => p.name)).toEqual(['Inverter', 'Meter']);
    expect(state.profiles[1]!.tcp.port).toBe(5020);
    expect(state.active).toBe('Meter');
  });

  it('changes nothing for a blank name', () => {
    const state = saved();
    expect(saveProfile(state, '   ', setup())).toBe(state);
  });

  it.each([
    ['', false],
    ['   ', false],
    ['Meter', false],
    [' Meter ', false],
    ['meter', true],
    ['Inverter', true],
  ])('the save-as control takes %j: %s', (name, ok) => {
    expect(canSaveAs(saved().profiles, name)).toBe(ok);
  });

  it('loads a stored profile as active and gives its settings; an unknown name does nothing', () => {
    const state = clearActive(saved());
    expect(state.active).toBeNull();
    const loaded = loadProfile(state, 'Meter')!;
    expect(loaded.state.active).toBe('Meter');
    expect(loaded.profile.tcp.host).toBe('192.168.1.20');
    expect(loaded.profile.blocks).toEqual(blocks());
    expect(loadProfile(state, 'Nope')).toBeNull();
  });

  it('reverts to the stored settings, which then compare as saved', () => {
    const state = saved();
    const edited = setup();
    edited.blocks[0]!.quantity = 10;
    expect(isModified(state, edited)).toBe(true);
    const back = revertProfile(state)!;
    expect(back.profile.blocks[0]!.quantity).toBe(3);
    expect(isModified(back.state, back.profile)).toBe(false);
    expect(revertProfile(clearActive(state))).toBeNull();
  });
});

/** Profiles as the back end lists their files, read as the page reads them. */
const listed = (entries: unknown[]) =>
  profileFolderOf({ folder: '/p', profiles: entries.map((profile) => ({ name: (profile as { name: string }).name, revision: 'r1', profile })), skipped: [] })
    .profiles;

describe("the window's stored profiles, to move into files", () => {
  it.each([
    ['a missing key', undefined],
    ['broken JSON', '[{"name":"Meter",'],
    ['JSON that is not a list', '{"name":"Meter"}'],
    ['entries without a name', '[1, null, {"transport":"tcp"}, {"name": 7}]'],
  ])('%s gives nothing to move', (_, text) => {
    const store = memoryStore(text === undefined ? {} : { [PROFILES_KEY]: text });
    expect(profilesToMove(store)).toEqual([]);
  });

  it('moves each named entry exactly as stored, older forms too', () => {
    const old = { name: 'Old', blocks: [{ name: 'V', address: 43000, quantity: 1, type: 'float32', area: 'holding' }] };
    const store = memoryStore({ [PROFILES_KEY]: JSON.stringify([old, { transport: 'rtu' }, { name: 'New', addresses: 'offset' }]) });
    expect(profilesToMove(store)).toEqual([old, { name: 'New', addresses: 'offset' }]);
  });
});

describe('profiles read from their files', () => {
  it('a saved set-up reads back unchanged', () => {
    const state = saveProfile(saved('Meter'), 'Inverter', setup());
    expect(listed(JSON.parse(JSON.stringify(state.profiles)))).toEqual(state.profiles);
  });

  it('fills absent settings with the form defaults and keeps blocks the editor would not offer', () => {
    const odd = { name: 'Text', address: 0, quantity: 2, type: 'string', area: 'weird' };
    const [p] = listed([{ name: 'Old', blocks: [odd] }]);
    expect(p).toEqual({
      name: 'Old',
      transport: 'tcp',
      tcp: { host: '127.0.0.1', port: 502, unitId: 1, pollInterval: 1000, timeoutMs: 5000, retries: 0, autoReconnect: true, reconnectMaxS: 10 },
      rtu: { port: '', baudRate: 9600, dataBits: 8, stopBits: 1, parity: 'none', unitId: 1, timeoutMs: 5000, retries: 0, autoReconnect: true, reconnectMaxS: 10 },
      wordOrder: 'big',
      blocks: [odd],
      addresses: 'offset',
    });
  });

  it("reads settings a script wrote in snake_case as the page's own; where both spellings are, the page's wins", () => {
    const [p] = listed([
      { name: 'Script', word_order: 'swapped', tcp: { host: '10.0.0.9', unit_id: 4, poll_interval: 250, unitId: 5 }, blocks: [{ name: 'B', address: 1, quantity: 1, type: 'uint16', area: 'holding', unit_id: 2 }], addresses: 'offset' },
    ]);
    expect(p).toMatchObject({ wordOrder: 'swapped', tcp: { host: '10.0.0.9', unitId: 5, pollInterval: 250 }, blocks: [{ name: 'B', unitId: 2 }] });
  });

  it('keeps the tags\' names, units and a block\'s scale and decimals; a rename marks the profile modified', () => {
    const plain = setup();
    const named = { ...plain, blocks: [{ ...plain.blocks[0]!, labels: [{ name: 'U L1', unit: 'V', description: 'Phase 1' }], scale: 0.1, decimals: 1 }, ...plain.blocks.slice(1)] };
    const state = saveProfile(saved('Meter'), 'Named', named);
    const stored = listed(JSON.parse(JSON.stringify(state.profiles)));
    expect(stored.find((p) => p.name === 'Named')!.blocks[0]).toMatchObject({ labels: [{ name: 'U L1', unit: 'V', description: 'Phase 1' }], scale: 0.1, decimals: 1 });
    const loaded = loadProfile({ ...state, profiles: stored }, 'Named')!;
    expect(isModified(loaded.state, loaded.profile)).toBe(false);
    const renamed = { ...loaded.profile, blocks: [{ ...loaded.profile.blocks[0]!, labels: [{ name: 'U1' }] }, ...loaded.profile.blocks.slice(1)] };
    expect(isModified(loaded.state, renamed)).toBe(true);
    expect(isModified(loaded.state, { ...loaded.profile, blocks: [{ ...loaded.profile.blocks[0]!, decimals: 2 }, ...loaded.profile.blocks.slice(1)] })).toBe(true);
  });

  it('reads blocks of a profile stored before offsets at the registers they read then; a marked one as stored', () => {
    const blocks = [
      { name: 'Four', address: 43000, quantity: 1, type: 'float32', area: 'holding' },
      { name: 'Three', address: 30001, quantity: 1, type: 'uint16', area: 'input' },
      { name: 'Low', address: 2999, quantity: 1, type: 'uint16', area: 'holding' },
      { name: 'Coils', address: 5, quantity: 8, type: 'uint16', area: 'coil' },
    ];
    const marked = [{ name: 'Inverter', address: 30769, quantity: 2, type: 'int64', area: 'holding', wordOrder: 'little_swapped', unitId: 3 }];
    const [old, fresh] = listed([{ name: 'Old', blocks }, { name: 'New', blocks: marked, addresses: 'offset' }]);
    expect(old!.blocks.map((b) => [b.name, b.address, b.type])).toEqual([
      ['Four', 2999, 'float32'],
      ['Three', 0, 'uint16'],
      ['Low', 2999, 'uint16'],
      ['Coils', 5, 'bool'],
    ]);
    expect(fresh!.blocks).toEqual(marked);
  });

  it('keeps the word order a profile was saved with; an older profile or an unknown order reads as AB CD', () => {
    const stored = [
      { name: 'Swapped', wordOrder: 'little' },
      { name: 'Older' },
      { name: 'Odd', wordOrder: 'CDAB' },
    ];
    expect(listed(stored).map((p) => p.wordOrder)).toEqual(['little', 'big', 'big']);
  });
});
