// Trends of several devices on one chart: each series follows its own device's tag and
// takes a point when that device polls. Series made while several devices exist are
// named "device · tag".
import type { TrendSeries } from '../shared/records';
import type { AppStore, UiState } from '../shell/appState';
import { buildRows } from '../tags/rows';
import { pruneTrendPoints, trendColor, trendSampleValue, type TrendRow } from '../trend/trendSampling';
import { deviceName, deviceSlice } from './deviceState';

const deviceOf = (s: UiState, t: TrendSeries) => t.device ?? s.selectedDevice;
const tagOf = (t: TrendSeries) => t.tag ?? t.name;

function rowsOf(s: UiState, device: string): TrendRow[] {
  const slice = deviceSlice(s, device);
  if (!slice) return [];
  return buildRows(slice.blocks, slice.session.readings, { format: s.format, addressing: s.addressing, wordOrder: slice.wordOrder, grouping: s.grouping });
}

export function seriesName(s: UiState, device: string, tag: string): string {
  return s.deviceOrder.length > 1 ? `${deviceName(s, device)} \u00b7 ${tag}` : tag;
}

/** Series names made again after the list changed: a rename, a second device added, all but one removed. */
export function relabelSeries(s: UiState): Partial<UiState> {
  let changed = false;
  const trends = s.trends.map((t) => {
    if (t.device === undefined || t.tag === undefined) return t;
    const name = seriesName(s, t.device, t.tag);
    if (name === t.name) return t;
    changed = true;
    return { ...t, name };
  });
  return changed ? { trends } : {};
}

/** Whether the selected device's row of that name is plotted. */
export function trendedTags(s: UiState): Set<string> {
  return new Set(s.trends.filter((t) => deviceOf(s, t) === s.selectedDevice).map(tagOf));
}

/** The "⊕" of a row of the selected device: its series goes, or comes with the value now. */
export function toggleDeviceTrend(store: AppStore, tag: string, now = Date.now()): void {
  const s = store.get();
  const device = s.selectedDevice;
  const mine = (t: TrendSeries) => deviceOf(s, t) === device && tagOf(t) === tag;
  if (s.trends.some(mine)) {
    store.set({ trends: s.trends.filter((t) => !mine(t)) });
    return;
  }
  const row = rowsOf(s, device).find((r) => r.name === tag);
  const v = row ? (trendSampleValue(row, s.format) ?? 0) : 0;
  // A series of one unit shares its axis with the others of that unit.
  const unit = row?.unit?.trim();
  const series: TrendSeries = { name: seriesName(s, device, tag), color: trendColor(s.trends.length), points: [{ t: now, v }], device, tag, ...(unit ? { unit } : {}) };
  store.set({ trends: [...s.trends, series] });
}

/** One point for each series of a device that polled, then every series pruned. */
export function sampleDevices(s: UiState, polled: ReadonlySet<string>, now: number): TrendSeries[] {
  const rows = new Map<string, Map<string, TrendRow>>();
  const rowOf = (device: string, tag: string) => {
    if (!rows.has(device)) {
      const byName = new Map<string, TrendRow>();
      for (const r of rowsOf(s, device)) if (!byName.has(r.name)) byName.set(r.name, r);
      rows.set(device, byName);
    }
    return rows.get(device)!.get(tag);
  };
  return s.trends.map((t) => {
    const device = deviceOf(s, t);
    const row = polled.has(device) ? rowOf(device, tagOf(t)) : undefined;
    const v = row ? trendSampleValue(row, s.format) : null;
    const points = v === null ? t.points : [...t.points, { t: now, v }];
    return { ...t, points: pruneTrendPoints(points, now, s.trendWindow) };
  });
}

function pollCounts(s: UiState): Map<string, number> {
  const counts = new Map<string, number>();
  for (const id of s.deviceOrder) counts.set(id, deviceSlice(s, id)?.session.pollCount ?? 0);
  return counts;
}

/** Samples the series of each device whenever that device's poll count changes. */
export function watchDeviceTrends(store: AppStore, clock: () => number = Date.now): () => void {
  let last = pollCounts(store.get());
  return store.subscribe((s) => {
    if (s.trends.length === 0 && s.deviceOrder.length === last.size) {
      last = pollCounts(s);
      return;
    }
    const now = pollCounts(s);
    const polled = new Set<string>();
    for (const [id, n] of now) if (last.get(id) !== n) polled.add(id);
    last = now;
    if (polled.size > 0 && s.trends.length > 0) store.set({ trends: sampleDevices(s, polled, clock()) });
  });
}
