// A workspace holds every device: saved and opened again it gives the same list, the
// same selection and pins; a file of an older version opens as one device.
import { describe, expect, it } from 'vitest';
import { createBridge } from '../bridge';
import { scriptedBackEnd } from '../shared/testing/scriptedBackEnd';
import { createAppStore } from '../shell/appState';
import { applyWorkspace, workspaceDefaults, workspaceOf } from '../workspace/actions';
import version2File from '../workspace/testing/version2-workspace.json?raw';
import { readWorkspace, workspaceText } from '../workspace/workspace';
import { createDevices } from './devices';
import { deviceSlice } from './deviceState';
import { togglePin } from './watch';

const noTemplate = () => undefined;

function rig() {
  const store = createAppStore(null, 1024);
  const { invoke } = scriptedBackEnd({ connect: () => null, disconnect: () => null, read_tags: () => ({ readings: [], failure: null }) });
  const devices = createDevices(store, invoke, createBridge(null).listen);
  return { store, devices };
}

const read = (text: string) => {
  const r = readWorkspace(text, workspaceDefaults());
  if (!r.ok) throw new Error(r.error);
  return r.workspace;
};

describe('a workspace of several devices', () => {
  it('saves every device and opens them again as they were', () => {
    const a = rig();
    a.store.set((s) => ({ tcpForm: { ...s.tcpForm, host: '127.0.0.1', port: 15020 } }));
    a.devices.add();
    a.devices.rename('dev2', 'Meter');
    a.store.set((s) => ({ tcpForm: { ...s.tcpForm, host: '127.0.0.1', port: 15021, unitId: 3 }, blocks: [{ name: 'Energy', address: 10, quantity: 2, type: 'uint32', area: 'input' }] }));
    togglePin(a.store, 'Energy_010');
    a.devices.add();
    a.store.set((s) => ({ masterTransport: 'rtu', masterSerial: { ...s.masterSerial, port: '/tmp/ttyV0', baudRate: 19200, unitId: 5 } }));
    a.devices.setEnabled('dev3', false);
    a.devices.select('dev2');
    const text = workspaceText(workspaceOf(a.store.get()));

    const b = rig();
    applyWorkspace(b.store, read(text), null, noTemplate);
    const s = b.store.get();
    expect(s.deviceOrder).toEqual(['default', 'dev2', 'dev3']);
    expect(s.deviceOrder.map((id) => [s.devices[id]!.name, s.devices[id]!.enabled])).toEqual([
      ['Device 1', true],
      ['Meter', true],
      ['Device 3', false],
    ]);
    expect(s.selectedDevice).toBe('dev2');
    expect(s.tcpForm).toMatchObject({ port: 15021, unitId: 3 });
    expect(s.blocks.map((x) => x.name)).toEqual(['Energy']);
    expect(deviceSlice(s, 'default')!.tcpForm.port).toBe(15020);
    expect(deviceSlice(s, 'dev3')!.masterSerial).toMatchObject({ port: '/tmp/ttyV0', baudRate: 19200, unitId: 5 });
    expect(deviceSlice(s, 'dev3')!.masterTransport).toBe('rtu');
    expect(s.watchPins).toEqual([{ device: 'dev2', tag: 'Energy_010' }]);
    // The same work writes the same file: nothing was lost or added on the way.
    expect(workspaceText(workspaceOf(s))).toBe(text);
    // Every device opened has its own master.
    expect(['default', 'dev2', 'dev3'].every((id) => b.devices.masterOf(id))).toBe(true);
  });

  it.each([
    ['a version 2 file over TCP', version2File, '10.1.2.3:1502 unit 7'],
    [
      'a version 1 file on a serial line',
      JSON.stringify({ kind: 'quorvik-workspace', version: 1, connection: { transport: 'rtu', rtu: { port: '/dev/ttyUSB0', unitId: 3 } } }),
      '/dev/ttyUSB0 unit 3',
    ],
  ])('opens %s as one device named from its connection', (_, file, name) => {
    const r = rig();
    r.devices.add();
    applyWorkspace(r.store, read(file), null, noTemplate);
    const s = r.store.get();
    expect(s.deviceOrder).toEqual(['default']);
    expect(s.devices.default!.name).toBe(name);
    expect(r.devices.masterOf('dev2')).toBeNull();
  });

  it.each([
    ['two devices of one id', [{ id: 'a' }, { id: 'a' }], {}, 'devices[1].id'],
    ['an id the back end refuses', [{ id: 'a b' }], {}, 'devices[0].id'],
    ['a selection of no device', [{ id: 'a' }], { selectedDevice: 'b' }, 'selectedDevice'],
  ])('refuses %s, saying where', (_, devices, extra, where) => {
    const r = readWorkspace(JSON.stringify({ kind: 'quorvik-workspace', version: 3, devices, ...extra }), workspaceDefaults());
    expect(r.ok).toBe(false);
    expect(!r.ok && r.error).toContain(where);
  });
});
