// Where each device is, for a capture that writes each one with its own address and port.
import type { DeviceEnd } from '../log/trafficExport';
import type { UiState } from '../shell/appState';
import { deviceSlice } from './deviceState';

export function deviceEnds(s: UiState): DeviceEnd[] {
  return s.deviceOrder.map((device) => {
    const slice = deviceSlice(s, device)!;
    const tcp = slice.masterTransport === 'tcp';
    return { device, host: tcp ? slice.tcpForm.host : null, port: tcp ? slice.tcpForm.port : null };
  });
}

/** The rows of the device the views are filtered to; all of them without a filter. */
export function rowsOfFilter<T extends { device: string }>(rows: readonly T[], filter: string | null): readonly T[] {
  return filter === null ? rows : rows.filter((r) => r.device === filter);
}
