// The Watch view's rows: pinned tags of any device, each read from its own device's
// last poll, and the pin toggle of the tag table.
import { isLinkDown } from '../master/sessionHealth';
import { tagKey } from '../shared/readings';
import { buildRows } from '../tags/rows';
import type { AppStore, UiState } from '../shell/appState';
import { deviceName, deviceSlice, type WatchPin } from './deviceState';

export interface WatchRow {
  device: string;
  deviceName: string;
  tag: string;
  value: string;
  unit: string;
  /** Seconds since the value was read; null while it never was. */
  ageS: number | null;
  stale: boolean;
}

const NOT_READ = '---';

export function watchRows(s: UiState, now: number): WatchRow[] {
  return s.watchPins.map((pin) => {
    const slice = deviceSlice(s, pin.device);
    const base = { device: pin.device, deviceName: deviceName(s, pin.device), tag: pin.tag };
    if (!slice) return { ...base, value: NOT_READ, unit: '', ageS: null, stale: true };
    const freshness = { readAt: slice.session.readAt, polledAt: slice.session.polledAt };
    const rows = buildRows(slice.blocks, slice.session.readings, { format: s.format, addressing: s.addressing, wordOrder: slice.wordOrder, grouping: s.grouping }, freshness);
    const row = rows.find((r) => r.name === pin.tag);
    const readAt = row ? slice.session.readAt.get(tagKey(row.tag)) : undefined;
    return {
      ...base,
      value: row?.value ?? NOT_READ,
      unit: row ? (((row as unknown as { unit?: unknown }).unit as string | undefined) ?? '') : '',
      ageS: readAt === undefined ? null : Math.max(0, Math.floor((now - readAt) / 1000)),
      // Not read by the last poll, or its device not connected (lost included).
      stale: !row || row.stale !== undefined || !slice.session.connected || isLinkDown(slice.session.link),
    };
  });
}

export const isPinned = (pins: readonly WatchPin[], device: string, tag: string) => pins.some((p) => p.device === device && p.tag === tag);

/** Pins a row of the selected device's table, or unpins it. */
export function togglePin(store: AppStore, tag: string, device = store.get().selectedDevice): void {
  store.set((s) => ({
    watchPins: isPinned(s.watchPins, device, tag)
      ? s.watchPins.filter((p) => !(p.device === device && p.tag === tag))
      : [...s.watchPins, { device, tag }],
  }));
}
