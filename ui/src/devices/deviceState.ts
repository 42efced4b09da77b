// The devices' part of the window state. The fields the rest of the page reads as "the
// session", "the blocks", "the form" are the selected device's; every other device keeps
// its own copy of them in its record until it is selected.
import type { UiState } from '../shell/appState';

/** The fields each device has for itself. */
export const PER_DEVICE_KEYS = [
  'session',
  'tcpForm',
  'masterTransport',
  'masterSerial',
  'wordOrder',
  'writeTarget',
  'blocks',
  'blockEditor',
  'selectedBlock',
  'stats',
  'logger',
] as const satisfies readonly (keyof UiState)[];

export type PerDeviceKey = (typeof PER_DEVICE_KEYS)[number];
export type DeviceSlice = Pick<UiState, PerDeviceKey>;

export interface DeviceRecord {
  id: string;
  name: string;
  /** Polling on; a disabled device keeps its session but reads nothing. */
  enabled: boolean;
  /** The device's own fields; stale for the selected device, whose fields are the top level's. */
  slice: DeviceSlice;
}

/** A tag pinned to the Watch view: which device, and the tag's key on it. */
export interface WatchPin {
  device: string;
  tag: string;
}

export interface DevicesState {
  devices: Readonly<Record<string, DeviceRecord>>;
  /** The list's order. */
  deviceOrder: readonly string[];
  selectedDevice: string;
  watchPins: readonly WatchPin[];
  /** The device the log, traffic and statistics views show; null: all of them. */
  deviceFilter: string | null;
}

export const DEFAULT_DEVICE = 'default';
export const DEVICE_ID = /^[A-Za-z0-9_.-]{1,64}$/;

export function sliceOf(s: DeviceSlice): DeviceSlice {
  const out: Partial<DeviceSlice> = {};
  for (const k of PER_DEVICE_KEYS) (out as Record<string, unknown>)[k] = s[k];
  return out as DeviceSlice;
}

/** A device's own fields as they are now, whether it is selected or not. */
export function deviceSlice(s: UiState, id: string): DeviceSlice | null {
  if (id === s.selectedDevice) return sliceOf(s);
  return s.devices[id]?.slice ?? null;
}

export function initialDevicesState(slice: DeviceSlice): DevicesState {
  return {
    devices: { [DEFAULT_DEVICE]: { id: DEFAULT_DEVICE, name: 'Device 1', enabled: true, slice } },
    deviceOrder: [DEFAULT_DEVICE],
    selectedDevice: DEFAULT_DEVICE,
    watchPins: [],
    deviceFilter: null,
  };
}

/** A fresh id not among `taken`: "dev2", "dev3", … */
export function freshDeviceId(taken: Iterable<string>): string {
  const used = new Set(taken);
  for (let n = 2; ; n++) if (!used.has(`dev${n}`)) return `dev${n}`;
}

/** "Device 2", or "Meter copy" for a duplicate, never a name already in the list. */
export function freshDeviceName(base: string, taken: Iterable<string>): string {
  const used = new Set(taken);
  if (!used.has(base)) return base;
  for (let n = 2; ; n++) if (!used.has(`${base} ${n}`)) return `${base} ${n}`;
}

/** The names by id, for entries that name their device. */
export function deviceName(s: Pick<DevicesState, 'devices'>, id: string | undefined): string {
  const key = id ?? DEFAULT_DEVICE;
  return s.devices[key]?.name ?? key;
}
