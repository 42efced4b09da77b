// The devices as a workspace holds them, and a workspace's devices put back: each one's
// connection and blocks, the one selected, and the pins.
import { EMPTY_BLOCK_EDITOR } from '../blocks/blockState';
import { storedBlock } from '../blocks/blocks';
import { LOGGER_IDLE } from '../logger/logger';
import { INITIAL_SESSION } from '../master/masterState';
import type { Parity } from '../shared/serialLine';
import type { UiState } from '../shell/appState';
import { INITIAL_STATS } from '../stats/stats';
import type { Workspace, WorkspaceDevice } from '../workspace/workspace';
import { deviceSlice, sliceOf, type DeviceRecord, type DeviceSlice } from './deviceState';

export function workspaceDevices(s: UiState): Pick<Workspace, 'devices' | 'selectedDevice' | 'watch'> {
  const devices = s.deviceOrder.map((id): WorkspaceDevice => {
    const slice = deviceSlice(s, id)!;
    const record = s.devices[id]!;
    return {
      id,
      name: record.name,
      enabled: record.enabled,
      connection: { transport: slice.masterTransport, tcp: { ...slice.tcpForm }, rtu: { ...slice.masterSerial }, wordOrder: slice.wordOrder },
      blocks: slice.blocks.map(storedBlock),
    };
  });
  return { devices, selectedDevice: s.selectedDevice, watch: s.watchPins.map((p) => ({ ...p })) };
}

function sliceFor(base: DeviceSlice, d: WorkspaceDevice): DeviceSlice {
  return {
    ...base,
    session: INITIAL_SESSION,
    writeTarget: null,
    blockEditor: EMPTY_BLOCK_EDITOR,
    selectedBlock: 0,
    stats: INITIAL_STATS,
    logger: LOGGER_IDLE,
    masterTransport: d.connection.transport,
    tcpForm: { ...d.connection.tcp },
    masterSerial: { ...d.connection.rtu, parity: d.connection.rtu.parity as Parity },
    wordOrder: d.connection.wordOrder,
    blocks: d.blocks,
  };
}

/**
 * The state's device list made the workspace's. The top level, which is the selected
 * device's, is the caller's to set (from the workspace's connection and blocks).
 */
export function devicesFromWorkspace(s: UiState, w: Pick<Workspace, 'devices' | 'selectedDevice' | 'watch'>): Partial<UiState> {
  const base = sliceOf(s);
  const devices: Record<string, DeviceRecord> = {};
  for (const d of w.devices) devices[d.id] = { id: d.id, name: d.name, enabled: d.enabled, slice: sliceFor(base, d) };
  return {
    devices,
    deviceOrder: w.devices.map((d) => d.id),
    selectedDevice: w.selectedDevice,
    watchPins: w.watch.map((p) => ({ ...p })),
    deviceFilter: null,
    trends: [],
  };
}

/** Whether any device has a session: a workspace opens only when none has. */
export function anyDeviceLive(s: UiState): boolean {
  return s.deviceOrder.some((id) => {
    const session = deviceSlice(s, id)?.session;
    return !!session && (session.connected || session.connecting);
  });
}

/** What of the devices a workspace holds, for a watch of changes: the same parts, the same work. */
export function deviceWorkParts(s: UiState): unknown[] {
  const parts: unknown[] = [s.deviceOrder, s.selectedDevice, s.watchPins];
  for (const id of s.deviceOrder) {
    const record = s.devices[id];
    if (!record) continue;
    parts.push(record.name, record.enabled);
    if (id === s.selectedDevice) continue;
    const d = record.slice;
    parts.push(d.masterTransport, d.tcpForm, d.masterSerial, d.wordOrder, d.blocks);
  }
  return parts;
}
