// The trend chart: legend chips, the window buttons, and a line chart redrawn from the
// trend store on every change. The chart lives only while this view is shown.
import {
  createChart,
  CrosshairMode,
  LineSeries,
  LineStyle,
  LineType,
  type IChartApi,
  type LineWidth,
  type Time,
  type UTCTimestamp,
} from 'lightweight-charts';
import { useEffect, useRef } from 'preact/hooks';
import { shortTime } from '../log/eventLogCsv';
import type { TrendSeries } from '../shared/records';
import { VIEW_REDRAW_MS } from '../shared/store';
import { usePage, useUi, useUiAtMost } from '../shell/context';
import { removeTrend, setTrendWindow } from './actions';
import { exportTrendCsv, exportTrendPng } from './exportTrend';
import { chartPoints, EMPTY_TREND_TEXT, TREND_WINDOWS, trendWindowLabel } from './trendSampling';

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
    leftPriceScale: { visible: false },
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

/**
 * Each series' line given its points again, the time axis fitted to them. A line is
 * made once per series and kept while its series is (a poll adds a point to each, and
 * a line made anew for each poll costs the chart most of a frame).
 */
function redraw(chart: IChartApi, lines: Map<string, { line: Line; color: string }>, series: readonly TrendSeries[], windowSeconds: number, now: number): number {
  const wanted = new Map(series.map((s) => [s.name, s]));
  for (const [name, held] of lines) {
    if (wanted.get(name)?.color === held.color) continue;
    chart.removeSeries(held.line);
    lines.delete(name);
  }
  for (const s of series) {
    let held = lines.get(s.name);
    if (!held) {
      const line = chart.addSeries(LineSeries, {
        color: s.color,
        // Drawn at 1.5 px, which the typings' whole-pixel widths do not list.
        lineWidth: 1.5 as LineWidth,
        lineType: LineType.Curved,
        title: s.name,
        lastValueVisible: false,
        priceLineVisible: false,
      });
      held = { line, color: s.color };
      lines.set(s.name, held);
    }
    held.line.setData(chartPoints(s.points, now, windowSeconds).map((p) => ({ time: p.time as UTCTimestamp, value: p.value })));
  }
  chart.timeScale().fitContent();
  return chart.panes().reduce((n, p) => n + p.getSeries().length, 0);
}

// The series come from the view above it, which already redraws at most every
// VIEW_REDRAW_MS; a pacer of its own would only add a second, out-of-step redraw.
function TrendChart({ series, windowSeconds }: { series: readonly TrendSeries[]; windowSeconds: number }) {
  const { store, backEnd } = usePage();
  const holder = useRef<HTMLDivElement>(null);
  const chart = useRef<IChartApi | null>(null);
  const lines = useRef(new Map<string, { line: Line; color: string }>());

  useEffect(() => {
    const c = makeChart(holder.current!);
    chart.current = c;
    // The canvas does not follow the CSS variables by itself.
    const appearance = matchMedia('(prefers-color-scheme: light)');
    const recolour = () => c.applyOptions(themeOptions());
    appearance.addEventListener('change', recolour);
    return () => {
      appearance.removeEventListener('change', recolour);
      chart.current = null;
      lines.current.clear();
      c.remove();
    };
  }, []);

  useEffect(() => {
    // The number of lines the chart holds, for the window tests.
    if (chart.current) holder.current!.dataset.lines = String(redraw(chart.current, lines.current, series, windowSeconds, Date.now()));
  }, [series, windowSeconds]);

  return (
    <>
      <div class="trend-exports">
        <button class="mini" data-testid="trend-export-csv" title="Export the data as CSV" onClick={() => void exportTrendCsv(store, backEnd.files)}>
          CSV
        </button>
        <button
          class="mini"
          data-testid="trend-export-png"
          title="Export the chart as PNG"
          onClick={() => chart.current && void exportTrendPng(store, backEnd.files, chart.current.takeScreenshot())}
        >
          PNG
        </button>
      </div>
      <div class="trend-chart" ref={holder} data-testid="trend-chart" data-series={series.length} />
    </>
  );
}

export function TrendView() {
  const { store } = usePage();
  const series = useUiAtMost((s) => s.trends, VIEW_REDRAW_MS);
  const windowSeconds = useUi((s) => s.trendWindow);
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
        <div class="trend-chips">
          {series.map((s) => (
            <span key={s.name} class="trend-chip" data-testid="trend-chip">
              <span class="trend-swatch" style={{ background: s.color }} />
              {s.name}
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
