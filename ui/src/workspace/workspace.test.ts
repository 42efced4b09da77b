import { describe, expect, it } from 'vitest';
import { memoryStore } from '../shared/testing/scriptedBackEnd';
import { createAppStore, type UiState } from '../shell/appState';
import { BUILT_IN_TEMPLATES } from '../simulator/builtInTemplates';
import { CUSTOM_TEMPLATES_KEY } from '../simulator/deviceTemplates';
import type { Files, SimDeviceProfile } from '../wire';
import { BUSY_MESSAGE, createWorkspace, workspaceOf } from './actions';
import version2File from './testing/version2-workspace.json?raw';
import { readWorkspace, workspaceText, WORKSPACE_VERSION } from './workspace';

const custom: SimDeviceProfile = {
  id: 'custom-1',
  manufacturer: 'Custom',
  model: 'Pump',
  description: '',
  base_address: 100,
  registers: [{ name: 'Flow', unit: 'l/s', description: '', initial: 1, min: 0, max: 9, drift: 0.1, is_counter: false, counter_rate: 0 }],
};

// Every setting a workspace holds moved away from its default.
function setUp(s: UiState): Partial<UiState> {
  return {
    masterTransport: 'rtu',
    tcpForm: { host: '10.1.2.3', port: 1502, unitId: 7, pollInterval: 250, timeoutMs: 800, retries: 2, autoReconnect: false, reconnectMaxS: 30 },
    masterSerial: { port: '/dev/ttyS1', baudRate: 19200, dataBits: 7, stopBits: 2, parity: 'even', unitId: 9, timeoutMs: 20, retries: 5, autoReconnect: false, reconnectMaxS: 300 },
    wordOrder: 'little',
    blocks: [{ name: 'Flow', address: 100, quantity: 4, type: 'float64', area: 'input', labels: [{}, { name: 'Flow B', unit: 'l/s', description: 'Line B' }], scale: 0.5, decimals: 2 }],
    format: 'hex',
    addressing: 'one-based' as const,
    grouping: true,
    slaveTransport: 'rtu',
    slaveSettings: { port: 5021, unitId: 3, registerCount: 400, refreshMs: 1000, bindAddr: '127.0.0.1', allowedMasters: '127.0.0.1, ::1', readOnly: true, answerAnyUnit: false },
    slaveSerial: { port: '/dev/ttyS2', baudRate: 38400, dataBits: 8, stopBits: 1, parity: 'odd' },
    customTemplates: [custom],
    sim: { ...s.sim, template: custom, tickMs: 2000 },
  };
}

function rig(openText: string | null, storage = memoryStore()) {
  const store = createAppStore(storage, 1024);
  let saved = '';
  const files: Files = {
    save: async (_t, _n, content) => ((saved = content), { path: '/home/u/w.json', shown: '~/w.json' }),
    open: async () => (openText === null ? null : { path: '/home/u/w.json', shown: '~/w.json', text: openText }),
    choose: async () => null,
    saveTo: async () => {
      throw 'not asked for';
    },
  };
  const workspace = createWorkspace(store, files, storage);
  return { store, workspace, storage, saved: () => saved, log: () => store.get().log.entries().map((e) => `${e.direction} ${e.message}`) };
}

const defaults = () => {
  const s = createAppStore(null, 1024).get();
  return { tcp: s.tcpForm, rtu: s.masterSerial, slaveSettings: s.slaveSettings, slaveSerial: s.slaveSerial, tickMs: s.sim.tickMs };
};

describe('workspace files', () => {
  it('brings every setting back in a fresh page, custom templates stored with them', async () => {
    const a = rig(null);
    a.store.set(setUp(a.store.get()));
    await a.workspace.save();
    expect(a.log()).toEqual(['info Saved to ~/w.json']);
    expect(JSON.parse(a.saved())).toMatchObject({ kind: 'quorvik-workspace', version: WORKSPACE_VERSION });

    const b = rig(a.saved());
    await b.workspace.open();
    expect(b.log()).toEqual(['info Opened workspace ~/w.json']);
    expect(workspaceOf(b.store.get())).toEqual(workspaceOf(a.store.get()));
    expect(b.store.get().sim.template).toEqual(custom);
    expect(JSON.parse(b.storage.data[CUSTOM_TEMPLATES_KEY]!)).toEqual([custom]);
  });

  it('reads the "1-based addr" option of files written before the conventions, and leaves out names that do not fit', () => {
    const file = (display: object, blocks: object[] = []) =>
      JSON.stringify({ kind: 'quorvik-workspace', version: 2, display, blocks });
    const mode = (display: object) => {
      const read = readWorkspace(file(display), defaults());
      return read.ok ? read.workspace.display : read.error;
    };
    expect(mode({ format: 'dec', oneBased: true })).toEqual({ format: 'dec', addressing: 'prefix', grouping: false });
    expect(mode({ format: 'dec', oneBased: false })).toEqual({ format: 'dec', addressing: 'offset', grouping: false });
    expect(mode({ addressing: 'one-based', oneBased: true })).toMatchObject({ addressing: 'one-based' });
    expect(mode({ addressing: 'base-2' })).toBe('display.addressing must be one of offset, one-based, prefix (it is "base-2")');
    const odd = readWorkspace(
      file({}, [{ name: 'V', address: 0, quantity: 2, type: 'uint16', area: 'holding', labels: [{ name: 7, unit: 'V' }, {}, { name: 'past the end' }], scale: 0, decimals: 99 }]),
      defaults(),
    );
    expect(odd.ok && odd.workspace.blocks).toEqual([{ name: 'V', address: 0, quantity: 2, type: 'uint16', area: 'holding', labels: [{ unit: 'V' }] }]);
  });

  it('opens a file of an older version with the members it lacks at their defaults', () => {
    const read = readWorkspace(
      JSON.stringify({ kind: 'quorvik-workspace', version: 1, connection: { tcp: { port: 1502 } }, slave: { template: BUILT_IN_TEMPLATES[0]!.id } }),
      defaults(),
    );
    expect(read.ok).toBe(true);
    if (!read.ok) return;
    expect(read.workspace.connection).toEqual({ ...workspaceOf(createAppStore(null, 1024).get()).connection, tcp: { ...defaults().tcp, port: 1502 } });
    expect(read.workspace.blocks).toEqual([]);
    expect(read.workspace.slave.template).toBe(BUILT_IN_TEMPLATES[0]!.id);
    expect(read.workspace.slave.settings).toMatchObject({ bindAddr: '0.0.0.0', allowedMasters: '', readOnly: false, answerAnyUnit: true });
  });

  it('opens a version 2 file whose templates have camelCase keys, and saves them with snake_case ones', async () => {
    const r = rig(version2File);
    await r.workspace.open();
    expect(r.log()).toEqual(['info Opened workspace ~/w.json']);
    const s = r.store.get();
    expect(s.customTemplates).toEqual([
      {
        id: 'custom-1700000000000', manufacturer: 'Custom', model: 'Pump', description: 'Custom template: Pump', base_address: 100,
        registers: [
          { name: 'Flow', unit: 'm3/h', description: '', initial: 12.5, min: 0, max: 80, drift: 1, is_counter: false, counter_rate: 0 },
          { name: 'Total', unit: 'm3', description: '', initial: 1000, min: 0, max: 0, drift: 0, is_counter: true, counter_rate: 0.5 },
        ],
      },
    ]);
    expect(s.sim.template?.id).toBe('custom-1700000000000');
    expect(s.tcpForm).toMatchObject({ host: '10.1.2.3', unitId: 7, pollInterval: 250 });
    await r.workspace.save();
    const saved = r.saved();
    expect(JSON.parse(saved)).toMatchObject({ version: 3, customTemplates: [{ base_address: 100 }] });
    expect(saved).not.toMatch(/baseAddress|isCounter|counterRate/);
  });

  it("reads keys a script wrote in snake_case as the page's own, and refuses a key given in both spellings", () => {
    const snake = { kind: 'quorvik-workspace', version: 3, connection: { tcp: { unit_id: 7, poll_interval: 250 }, word_order: 'little' }, slave: { tick_ms: 2000 } };
    const read = readWorkspace(JSON.stringify(snake), defaults());
    expect(read.ok && [read.workspace.connection.tcp.unitId, read.workspace.connection.tcp.pollInterval, read.workspace.connection.wordOrder, read.workspace.slave.tickMs]).toEqual([7, 250, 'little', 2000]);
    const both = readWorkspace(JSON.stringify({ ...snake, connection: { tcp: { unit_id: 7, unitId: 7 } } }), defaults());
    expect(both).toEqual({ ok: false, error: 'connection.tcp.unitId is given twice, in two spellings' });
  });

  it('reads the blocks of a version 1 file at the registers they read then, and the blocks of today as written', () => {
    const blocks = [
      { name: 'Four', address: 43000, quantity: 1, type: 'float32', area: 'holding' },
      { name: 'Coils', address: 7, quantity: 4, type: 'uint16', area: 'coil' },
    ];
    const v1 = readWorkspace(JSON.stringify({ kind: 'quorvik-workspace', version: 1, blocks }), defaults());
    expect(v1.ok && v1.workspace.blocks).toEqual([
      { name: 'Four', address: 2999, quantity: 1, type: 'float32', area: 'holding' },
      { name: 'Coils', address: 7, quantity: 4, type: 'bool', area: 'coil' },
    ]);
    const today = [{ name: 'Inverter', address: 30769, quantity: 1, type: 'int64', area: 'input', wordOrder: 'little_swapped', unitId: 0 }];
    const v2 = readWorkspace(JSON.stringify({ kind: 'quorvik-workspace', version: 2, blocks: today }), defaults());
    expect(v2.ok && v2.workspace.blocks).toEqual(today);
    const bad = readWorkspace(JSON.stringify({ kind: 'quorvik-workspace', version: 2, blocks: [{ ...today[0], unitId: 256 }] }), defaults());
    expect(bad).toEqual({ ok: false, error: 'blocks[0].unitId must be a whole number 0–255 (it is 256)' });
  });

  const good = () => JSON.parse(workspaceText(workspaceOf({ ...createAppStore(null, 1024).get(), customTemplates: [custom] })));
  it.each<[string, (w: Record<string, any>) => unknown, string]>([
    ['not JSON', () => '{"kind": ', 'it is not JSON'],
    ['a number past a double\'s range', (w) => JSON.stringify(w).replace(/"port":\d+/, '"port":1e309'), 'the number 1e309 is out of range'],
    ['another program\'s JSON', () => ({ name: 'x', version: 1 }), 'it is not a Quorvik workspace'],
    ['a list', () => [1], 'it is not a Quorvik workspace'],
    ['a newer version', (w) => ({ ...w, version: 4 }), 'it was written by a newer Quorvik (version 4; this one reads up to 3)'],
    ['no version', (w) => ({ ...w, version: undefined }), 'version must be a whole number from 1 (it is missing)'],
    ['a port out of range', (w) => ((w.connection.tcp.port = 70000), w), 'connection.tcp.port must be a whole number 1–65535 (it is 70000)'],
    ['a longest retry pause of none', (w) => ((w.connection.tcp.reconnectMaxS = 0), w), 'connection.tcp.reconnectMaxS must be a whole number 1–300 (it is 0)'],
    ['a unit id as text', (w) => ((w.connection.rtu.unitId = '3'), w), 'connection.rtu.unitId must be a whole number 0–255 (it is "3")'],
    ['an unknown word order', (w) => ((w.connection.wordOrder = 'CDAB'), w), 'connection.wordOrder must be one of big, little, swapped, little_swapped (it is "CDAB")'],
    ['a block quantity too large', (w) => ((w.blocks[2].quantity = 70000), w), 'blocks[2].quantity must be a whole number 1–65536 (it is 70000)'],
    ['a block without an address', (w) => (delete w.blocks[0].address, w), 'blocks[0].address must be a whole number 0–65535 (it is missing)'],
    ['an unknown block type', (w) => ((w.blocks[1].type = 'float16'), w), 'blocks[1].type must be one of uint16, int16, uint32, int32, float32, uint64, int64, float64, string, bool (it is "float16")'],
    ['a parity letter', (w) => ((w.slave.serial.parity = 'E'), w), 'slave.serial.parity must be one of none, even, odd (it is "E")'],
    ['a tick the page does not offer', (w) => ((w.slave.tickMs = 750), w), 'slave.tickMs must be one of 500, 1000, 2000, 5000 (it is 750)'],
    ['display as a list', (w) => ((w.display = []), w), 'display must be an object (it is [])'],
    ['a broken custom template', (w) => ((w.customTemplates[0].base_address = -1), w), 'customTemplates[0]: invalid value for `base_address`: expected an integer 0..65535'],
  ])('refuses %s with the reason, changing nothing', async (_, edit, reason) => {
    const edited = edit(good());
    const r = rig(typeof edited === 'string' ? edited : JSON.stringify(edited));
    const before = r.store.get();
    await r.workspace.open();
    expect(r.log()).toEqual([`error Cannot open ~/w.json: ${reason}; nothing was changed`]);
    expect({ ...r.store.get(), log: [], logVersion: 0 }).toEqual({ ...before, log: [], logVersion: 0 });
    expect(r.storage.data[CUSTOM_TEMPLATES_KEY]).toBeUndefined();
  });

  it('opens nothing while the master is connected or the slave runs', async () => {
    const r = rig(workspaceText(workspaceOf(createAppStore(null, 1024).get())));
    r.store.set((s) => ({ slaveRunning: true, tcpForm: { ...s.tcpForm, port: 1 } }));
    await r.workspace.open();
    expect(r.log()).toEqual([`error ${BUSY_MESSAGE}`]);
    expect(r.store.get().tcpForm.port).toBe(1);
  });
});
