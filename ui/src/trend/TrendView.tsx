// The trend chart: the legend (each series with its unit and axis), the window buttons,
// and a line chart redrawn from the trend store on every change, one price scale per
// unit. A hover shows every series' value at that time; the wheel and a drag zoom and
// pan (so do the buttons, for the keyboard), which holds the view until Reset. The
// chart lives only while this view is shown.
import {
  createChart,
  CrosshairMode,
  LineSeries,
  LineStyle,
  LineType,
  type IChartApi,
  type LineWidth,
  type MouseEventParams,
  type Time,
  type UTCTimestamp,
} from 'lightweight-charts';
import { useEffect, useRef, useState } from 'preact/hooks';
import { deviceText } from '../master/liveDevice';
import { shortTime } from '../log/eventLogCsv';
import type { TrendSeries } from '../shared/records';
import { VIEW_REDRAW_MS } from '../shared/store';
import { usePage, useUi, useUiAtMost } from '../shell/context';
import { removeTrend, setTrendWindow } from './actions';
import { useSaveFile } from '../log/useSaveFile';
import { TREND_CSV_FILE, TREND_PNG_FILE, trendCsv } from './trendCsv';
import { chartPoints, EMPTY_TREND_TEXT, TREND_WINDOWS, trendWindowLabel } from './trendSampling';
import { legendText, trendAxes, type SeriesAxis } from './trendAxes';
import { composePicture, pictureTitle, rangeText } from './trendPicture';

function cssVar(name: string, fallback: string): string {
  const v = getComputedStyle(document.documentElement).getPropertyValue(name).trim();
  return v || fallback;
}

// The axis and the crosshair label in local time, as the log and the traffic list show it.
const timeText = (time: Time) => (typeof time === 'number' ? shortTime(time * 1000) : String(time));

/** The colours taken from the theme; read again when the system appearance changes. */
function themeOptions() {
  const grid = cssVar('--border', '#1a1a1a');
  return {
    layout: { textColor: cssVar('--text-dim', '#808080') },
    grid: { vertLines: { color: grid }, horzLines: { color: grid } },
  };
}

function makeChart(container: HTMLElement): IChartApi {
  const theme = themeOptions();
  const crosshairLine = { width: 1 as LineWidth, style: LineStyle.Dashed, color: 'rgba(255,255,255,0.12)' };
  return createChart(container, {
    autoSize: true,
    layout: { ...theme.layout, background: { color: 'transparent' }, attributionLogo: false },
    grid: theme.grid,
    crosshair: { mode: CrosshairMode.Normal, vertLine: crosshairLine, horzLine: crosshairLine },
    rightPriceScale: { visible: true, scaleMargins: { top: 0.1, bottom: 0.1 } },
    leftPriceScale: { visible: false, scaleMargins: { top: 0.1, bottom: 0.1 } },
    timeScale: {
      timeVisible: true,
      secondsVisible: true,
      rightOffset: 12,
      barSpacing: 6,
      tickMarkFormatter: timeText,
    },
    localization: { timeFormatter: timeText },
  });
}

type Line = ReturnType<IChartApi['addSeries']>;
/** A line is made again when its scale or its unit changes: both are set as it is made. */
type Held = { line: Line; color: string; scaleId: string };
const scaleKey = (a: SeriesAxis) => `${a.scaleId}|${a.unit}`;

/**
 * Each series' line given its points again on its unit's scale, the time axis fitted to
 * them unless the user zoomed or panned. A line is made once per series and kept while
 * its series and its scale are (a poll adds a point to each, and a line made anew for
 * each poll costs the chart most of a frame).
 */
function redraw(
  chart: IChartApi,
  lines: Map<string, Held>,
  series: readonly TrendSeries[],
  axes: Map<string, SeriesAxis>,
  windowSeconds: number,
  now: number,
  follow: boolean,
): number {
  const wanted = new Map(series.map((s) => [s.name, s]));
  for (const [name, held] of lines) {
    const axis = axes.get(name);
    if (wanted.get(name)?.color === held.color && axis && scaleKey(axis) === held.scaleId) continue;
    chart.removeSeries(held.line);
    lines.delete(name);
  }
  chart.applyOptions({ leftPriceScale: { visible: [...axes.values()].some((a) => a.side === 'left') } });
  for (const s of series) {
    let held = lines.get(s.name);
    const axis = axes.get(s.name)!;
    if (!held) {
      const line = chart.addSeries(LineSeries, {
        color: s.color,
        // Drawn at 1.5 px, which the typings' whole-pixel widths do not list.
        lineWidth: 1.5 as LineWidth,
        lineType: LineType.Curved,
        title: s.name,
        lastValueVisible: false,
        priceLineVisible: false,
        priceScaleId: axis.scaleId,
        // The axis of a unit says it on every label.
        ...(axis.unit ? { priceFormat: { type: 'custom' as const, minMove: 0.01, formatter: (v: number) => `${v.toFixed(2)} ${axis.unit}` } } : {}),
      });
      if (axis.side === 'overlay') chart.priceScale(axis.scaleId).applyOptions({ scaleMargins: { top: 0.1, bottom: 0.1 } });
      held = { line, color: s.color, scaleId: scaleKey(axis) };
      lines.set(s.name, held);
    }
    held.line.setData(chartPoints(s.points, now, windowSeconds).map((p) => ({ time: p.time as UTCTimestamp, value: p.value })));
  }
  if (follow) chart.timeScale().fitContent();
  return chart.panes().reduce((n, p) => n + p.getSeries().length, 0);
}

/** The visible span made narrower (factor < 1) or wider about its middle. */
function zoomBy(chart: IChartApi, factor: number): void {
  const range = chart.timeScale().getVisibleLogicalRange();
  if (!range) return;
  const middle = (range.from + range.to) / 2;
  const half = Math.max(2, ((range.to - range.from) / 2) * factor);
  chart.timeScale().setVisibleLogicalRange({ from: middle - half, to: middle + half });
}

interface Readout {
  time: string;
  values: { name: string; color: string; text: string }[];
}

function readoutAt(param: MouseEventParams, lines: Map<string, Held>, series: readonly TrendSeries[]): Readout | null {
  if (param.time === undefined || !param.point) return null;
  const values = series.flatMap((s) => {
    const held = lines.get(s.name);
    const data = held && (param.seriesData.get(held.line) as { value?: number } | undefined);
    if (!data || data.value === undefined) return [];
    return [{ name: s.name, color: s.color, text: `${Number(data.value.toPrecision(7))}${s.unit ? ` ${s.unit}` : ''}` }];
  });
  return { time: timeText(param.time), values };
}

// The series come from the view above it, which already redraws at most every
// VIEW_REDRAW_MS; a pacer of its own would only add a second, out-of-step redraw.
function TrendChart({ series, windowSeconds }: { series: readonly TrendSeries[]; windowSeconds: number }) {
  const { store } = usePage();
  const saving = useSaveFile();
  const device = useUi((s) => s.session.device);
  const holder = useRef<HTMLDivElement>(null);
  const chart = useRef<IChartApi | null>(null);
  const lines = useRef(new Map<string, Held>());
  const seriesNow = useRef(series);
  seriesNow.current = series;
  // False once the user zooms or pans: the chart then keeps the view until Reset.
  const [follow, setFollow] = useState(true);
  const [readout, setReadout] = useState<Readout | null>(null);
  const axes = trendAxes(series);

  useEffect(() => {
    const c = makeChart(holder.current!);
    chart.current = c;
    // The canvas does not follow the CSS variables by itself.
    const appearance = matchMedia('(prefers-color-scheme: light)');
    const recolour = () => c.applyOptions(themeOptions());
    appearance.addEventListener('change', recolour);
    const onMove = (param: MouseEventParams) => setReadout(readoutAt(param, lines.current, seriesNow.current));
    c.subscribeCrosshairMove(onMove);
    // A wheel turn or a drag on the chart zooms or pans it: the view is the user's now.
    const held = () => setFollow(false);
    const el = holder.current!;
    el.addEventListener('wheel', held, { passive: true });
    el.addEventListener('pointerdown', held);
    return () => {
      appearance.removeEventListener('change', recolour);
      el.removeEventListener('wheel', held);
      el.removeEventListener('pointerdown', held);
      c.unsubscribeCrosshairMove(onMove);
      chart.current = null;
      lines.current.clear();
      c.remove();
    };
  }, []);

  useEffect(() => {
    // The number of lines the chart holds, for the window tests.
    if (chart.current) holder.current!.dataset.lines = String(redraw(chart.current, lines.current, series, axes, windowSeconds, Date.now(), follow));
  }, [series, windowSeconds, follow]);

  const zoom = (factor: number) => {
    if (!chart.current) return;
    setFollow(false);
    zoomBy(chart.current, factor);
  };

  const exportPng = () => {
    const c = chart.current;
    if (!c) return;
    const visible = c.timeScale().getVisibleRange();
    const now = Date.now();
    const from = visible && typeof visible.from === 'number' ? visible.from * 1000 : now - windowSeconds * 1000;
    const to = visible && typeof visible.to === 'number' ? Math.min(now, visible.to * 1000) : now;
    const picture = composePicture(
      c.takeScreenshot(),
      {
        title: pictureTitle(device ? deviceText(device) : null),
        range: rangeText(from, to),
        legend: series.map((s) => ({ text: legendText(s.name, axes.get(s.name)), color: s.color })),
      },
      { background: cssVar('--card', '#111'), text: cssVar('--text', '#eee'), dim: cssVar('--text-dim', '#999') },
      getComputedStyle(document.body).fontFamily || 'sans-serif',
    );
    void saving.save('Export trend image', TREND_PNG_FILE, picture.toDataURL('image/png').replace(/^data:image\/png;base64,/, ''), true);
  };

  return (
    <>
      <div class="trend-exports">
        {saving.notice && (
          <span class="log-notice" data-testid="trend-notice">
            {saving.notice}
          </span>
        )}
        <button class="mini" data-testid="trend-zoom-in" title="Zoom in (or turn the wheel over the chart)" aria-label="Zoom in" onClick={() => zoom(0.5)}>
          +
        </button>
        <button class="mini" data-testid="trend-zoom-out" title="Zoom out" aria-label="Zoom out" onClick={() => zoom(2)}>
          −
        </button>
        <button
          class={`mini ${follow ? 'faded' : ''}`}
          data-testid="trend-reset"
          title="Show the whole window again and follow new points"
          disabled={follow}
          onClick={() => setFollow(true)}
        >
          Reset
        </button>
        <button class="mini" data-testid="trend-export-csv" title="Export the data as CSV" onClick={() => void saving.save('Export trend data', TREND_CSV_FILE, trendCsv(store.get().trends))}>
          CSV
        </button>
        <button class="mini" data-testid="trend-export-png" title="Export the chart as PNG" onClick={exportPng}>
          PNG
        </button>
      </div>
      <div class="trend-chart" ref={holder} data-testid="trend-chart" data-series={series.length} data-follow={String(follow)}>
        {readout && readout.values.length > 0 && (
          <div class="trend-readout" data-testid="trend-readout">
            <div class="mono muted">{readout.time}</div>
            {readout.values.map((v) => (
              <div key={v.name} class="trend-readout-line">
                <span class="trend-swatch" style={{ background: v.color }} />
                <span>{v.name}</span>
                <span class="mono">{v.text}</span>
              </div>
            ))}
          </div>
        )}
      </div>
    </>
  );
}

export function TrendView() {
  const { store } = usePage();
  const series = useUiAtMost((s) => s.trends, VIEW_REDRAW_MS);
  const windowSeconds = useUi((s) => s.trendWindow);
  const axes = trendAxes(series);
  if (series.length === 0) {
    return (
      <div class="empty" data-testid="trend-empty">
        {EMPTY_TREND_TEXT}
      </div>
    );
  }
  return (
    <section class="trend" data-testid="trend">
      <div class="trend-bar">
        <div class="trend-chips" data-testid="trend-legend">
          {series.map((s) => (
            <span key={s.name} class="trend-chip" data-testid="trend-chip" data-axis={axes.get(s.name)?.side}>
              <span class="trend-swatch" style={{ background: s.color }} />
              {legendText(s.name, axes.get(s.name))}
              <button class="chip-x" title="Remove" data-testid="trend-remove" onClick={() => removeTrend(store, s.name)}>
                ×
              </button>
            </span>
          ))}
        </div>
        <div class="trend-windows">
          {TREND_WINDOWS.map((w) => (
            <button key={w} class={`mini ${w === windowSeconds ? 'on' : ''}`} data-testid={`trend-window-${w}`} onClick={() => setTrendWindow(store, w)}>
              {trendWindowLabel(w)}
            </button>
          ))}
        </div>
      </div>
      <TrendChart series={series} windowSeconds={windowSeconds} />
    </section>
  );
}
