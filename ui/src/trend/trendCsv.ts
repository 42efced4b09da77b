// The trend chart's data as CSV: one row per sampling time of any series, oldest first,
// then one column per series (empty where that series has no point at that time).
import type { TrendSeries } from '../shared/records';

export const TREND_CSV_FILE = 'quorvik-trend.csv';
export const TREND_PNG_FILE = 'quorvik-trend.png';

const cell = (text: string) => (/[",\r\n]/.test(text) ? `"${text.replaceAll('"', '""')}"` : text);
const two = (n: number) => String(n).padStart(2, '0');

/** Local time with the date and the zone offset: "2026-12-21T06:34:19.123+01:00". */
export function isoLocal(ms: number): string {
  const d = new Date(ms);
  const offset = -d.getTimezoneOffset();
  const sign = offset < 0 ? '-' : '+';
  const abs = Math.abs(offset);
  return (
    `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}T${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}` +
    `.${String(d.getMilliseconds()).padStart(3, '0')}${sign}${two(Math.floor(abs / 60))}:${two(abs % 60)}`
  );
}

export function trendCsv(series: readonly TrendSeries[]): string {
  const times = [...new Set(series.flatMap((s) => s.points.map((p) => p.t)))].sort((a, b) => a - b);
  const byTime = series.map((s) => new Map(s.points.map((p) => [p.t, p.v])));
  const lines = [['timestamp', ...series.map((s) => cell(s.name))].join(',')];
  for (const t of times) lines.push([isoLocal(t), ...byTime.map((m) => (m.has(t) ? String(m.get(t)) : ''))].join(','));
  return lines.join('\n') + '\n';
}
