// The trend store as pure operations on an ordered list of series (list order is the
// legend's order). Every operation returns a new list and leaves its input alone.

import type { DisplayFormat, TrendPoint, TrendSeries } from '../shared/records';

export const TREND_PALETTE = [
  '#3b82f6',
  '#ef4444',
  '#22c55e',
  '#f59e0b',
  '#a855f7',
  '#ec4899',
  '#14b8a6',
  '#f97316',
] as const;

export const TREND_WINDOWS = [30, 60, 300] as const;
export type TrendWindow = (typeof TREND_WINDOWS)[number];
export const DEFAULT_TREND_WINDOW: TrendWindow = 60;

export const MAX_TREND_POINTS = 500;
/** The store keeps points this much beyond the window; drawing cuts at the window itself. */
export const TREND_KEEP_MARGIN_MS = 5000;

export const EMPTY_TREND_TEXT = 'Click the chart icon on a tag row to add it to the trend';

/** What the store needs of a tag-table row. */
export interface TrendRow {
  name: string;
  /** The Value column's text. */
  value: string;
  /** The row's number before formatting; absent for a text block or when there is no value. */
  number?: number;
  /** The tag's unit, where the table knows one. */
  unit?: string;
}

/** A new series takes its colour from how many series exist, so colours can repeat after a removal. */
export function trendColor(seriesBefore: number): string {
  return TREND_PALETTE[seriesBefore % TREND_PALETTE.length]!;
}

const LEADING_DECIMAL = /^\s*[+-]?(?:\d+(?:\.\d*)?|\.\d+)(?:[eE][+-]?\d+)?/;

/** The longest leading decimal numeral of a text (exponent included), or null when it has none. */
export function readLeadingDecimal(text: string): number | null {
  const m = LEADING_DECIMAL.exec(text);
  return m ? Number(m[0]) : null;
}

/**
 * The number a row contributes to its trend, or null when it has none. In "dec" it is
 * the text as shown, so the line matches the table's precision. The "hex" and "bin"
 * texts do not read as the value ("0x00E6" would give 0, base-2 digits a huge decimal),
 * so there the row's own number is taken; rows without one (text blocks) read their
 * text, which those formats leave as it is.
 */
export function trendSampleValue(row: TrendRow, format: DisplayFormat): number | null {
  if (format !== 'dec' && row.number !== undefined && Number.isFinite(row.number)) return row.number;
  return readLeadingDecimal(row.value);
}

function firstRowsByName(rows: readonly TrendRow[]): Map<string, TrendRow> {
  const byName = new Map<string, TrendRow>();
  for (const r of rows) if (!byName.has(r.name)) byName.set(r.name, r);
  return byName;
}

/** Remove the series of that name, or add it with one point taken now (0 when the row has no value). */
export function toggleTrend(
  series: readonly TrendSeries[],
  name: string,
  rows: readonly TrendRow[],
  format: DisplayFormat,
  now: number,
): TrendSeries[] {
  if (series.some((s) => s.name === name)) return removeTrend(series, name);
  const row = rows.find((r) => r.name === name);
  const v = row ? (trendSampleValue(row, format) ?? 0) : 0;
  const unit = row?.unit?.trim();
  return [...series, { name, color: trendColor(series.length), points: [{ t: now, v }], ...(unit ? { unit } : {}) }];
}

export function removeTrend(series: readonly TrendSeries[], name: string): TrendSeries[] {
  return series.filter((s) => s.name !== name);
}

/** Points newer than window + margin, at most the newest 500. */
export function pruneTrendPoints(points: readonly TrendPoint[], now: number, windowSeconds: number): TrendPoint[] {
  const cutoff = now - windowSeconds * 1000 - TREND_KEEP_MARGIN_MS;
  const kept = points.filter((p) => p.t > cutoff);
  return kept.length > MAX_TREND_POINTS ? kept.slice(kept.length - MAX_TREND_POINTS) : kept;
}

/**
 * One sample after a poll: each series whose row has a value gets a point at `now`.
 * Every series is pruned, also one whose row is gone, so a vanished row's old points
 * leave the store on the same schedule as the others'.
 */
export function sampleTrends(
  series: readonly TrendSeries[],
  rows: readonly TrendRow[],
  format: DisplayFormat,
  now: number,
  windowSeconds: number,
): TrendSeries[] {
  const byName = firstRowsByName(rows);
  return series.map((s) => {
    const row = byName.get(s.name);
    const v = row ? trendSampleValue(row, format) : null;
    const points = v === null ? s.points : [...s.points, { t: now, v }];
    return { ...s, points: pruneTrendPoints(points, now, windowSeconds) };
  });
}

/** A chart point: time in seconds since the Unix epoch, fractions kept. */
export interface ChartPoint {
  time: number;
  value: number;
}

/**
 * The points to draw: those inside the window, each strictly later than the one
 * before. Of several points at the same millisecond only the first is drawn; a point
 * earlier than its predecessor (the clock was set back) is skipped too, since the
 * chart needs ascending times.
 */
export function chartPoints(points: readonly TrendPoint[], now: number, windowSeconds: number): ChartPoint[] {
  const from = now - windowSeconds * 1000;
  const out: ChartPoint[] = [];
  let last = -Infinity;
  for (const p of points) {
    if (p.t < from || p.t <= last) continue;
    last = p.t;
    out.push({ time: p.t / 1000, value: p.v });
  }
  return out;
}

/** Window button label: 30s, 1m, 5m. */
export function trendWindowLabel(seconds: number): string {
  return seconds < 60 ? `${seconds}s` : `${seconds / 60}m`;
}

/** The bottom tab's label, with the series count while any is plotted. */
export function trendTabLabel(seriesCount: number): string {
  return seriesCount > 0 ? `Trend (${seriesCount})` : 'Trend';
}
