// The views of one device or all: where each device is (a capture writes each one with its
// own address and port), and the traffic rows and log lines of the device chosen.
import type { LogRing } from '../log/logRing';
import type { LogSide } from '../shared/records';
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

/** The mark a device's log lines begin with while several devices are listed. */
export const deviceLogMark = (name: string) => `[${name}] `;

/**
 * The newest `limit` lines of one device's session (those its mark begins), by position;
 * lines of no device (the page's own) stay, so what the user did is still seen.
 */
export function deviceLogLines(
  log: Pick<LogRing, 'size' | 'messageAt' | 'sideAt'>,
  name: string,
  others: readonly string[],
  limit: number,
  side?: LogSide,
): { hidden: number; positions: number[] } {
  const mine = deviceLogMark(name);
  const theirs = others.map(deviceLogMark);
  const newestFirst: number[] = [];
  let hidden = 0;
  for (let i = log.size - 1; i >= 0; i--) {
    if (side !== undefined && log.sideAt(i) !== side) continue;
    const message = log.messageAt(i) ?? '';
    if (!message.startsWith(mine) && theirs.some((m) => message.startsWith(m))) continue;
    if (newestFirst.length < limit) newestFirst.push(i);
    else hidden++;
  }
  return { hidden, positions: newestFirst.reverse() };
}
