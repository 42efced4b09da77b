// The work kept between starts holds every device: a change to a device that is not
// selected is kept as well, and a poll of one changes nothing that is kept.
import { describe, expect, it } from 'vitest';
import { createBridge } from '../bridge';
import { scriptedBackEnd } from '../shared/testing/scriptedBackEnd';
import { createAppStore } from '../shell/appState';
import type { Delay } from '../workspace/autosave';
import { keepWork } from '../workspace/keepWork';
import { createDevices } from './devices';
import { deviceSlice } from './deviceState';

function rig(text: string | null) {
  const disk = { text };
  let saves = 0;
  const { invoke } = scriptedBackEnd({
    state_load: () => disk.text,
    state_save: (a) => void ((disk.text = a.text as string), saves++),
    connect: () => null,
    read_tags: () => ({ readings: [], failure: null }),
  });
  const pending: (() => void)[] = [];
  const delay: Delay = { set: (fn) => pending.push(fn), clear: () => void pending.splice(0) };
  const store = createAppStore(null, 1024);
  const keep = keepWork(store, invoke, null, delay);
  const devices = createDevices(store, invoke, createBridge(null).listen);
  const fire = async () => {
    pending.splice(0).forEach((fn) => fn());
    await keep.flush();
  };
  return { store, keep, devices, disk, fire, saves: () => saves };
}

describe('the kept work of several devices', () => {
  it('keeps a change of a device not selected, not its polls, and a new page brings every device back', async () => {
    const a = rig(null);
    await a.keep.restore();
    a.devices.add();
    a.store.set((s) => ({ tcpForm: { ...s.tcpForm, port: 15021 } }));
    await a.devices.selected.connect();
    a.devices.select('default');
    await a.fire();
    const saves = a.saves();
    a.devices.rename('dev2', 'Meter');
    await a.fire();
    expect(a.saves()).toBe(saves + 1);
    await a.devices.masterOf('dev2')!.read();
    await a.fire();
    expect(a.saves()).toBe(saves + 1);

    const b = rig(a.disk.text);
    await b.keep.restore();
    const s = b.store.get();
    expect(s.deviceOrder.map((id) => s.devices[id]!.name)).toEqual(['Device 1', 'Meter']);
    expect(deviceSlice(s, 'dev2')!.tcpForm.port).toBe(15021);
    expect(b.devices.masterOf('dev2')).not.toBeNull();
  });
});
