import { describe, expect, it } from 'vitest';
import type { DisplayFormat, TrendPoint, TrendSeries } from '../shared/records';
import {
  chartPoints,
  pruneTrendPoints,
  readLeadingDecimal,
  removeTrend,
  sampleTrends,
  toggleTrend,
  TREND_PALETTE,
  trendSampleValue,
  trendTabLabel,
  trendWindowLabel,
  type TrendRow,
} from './trendSampling';

const NOW = 1_714_572_309_000;
const row = (name: string, value: string, number?: number): TrendRow => ({ name, value, number });

describe('reading a Value text', () => {
  it.each([
    ['230.5', 230.5],
    ['1.500', 1.5],
    ['-12', -12],
    ['+7', 7],
    ['.5', 0.5],
    ['5.', 5],
    ['1.587e+6', 1_587_000],
    ['1.234e-7', 1.234e-7],
    ['1e', 1],
    ['12 V', 12],
    ['0x00E6', 0],
    ['—', null],
    ['ABC', null],
    ['', null],
    ['-', null],
    ['Infinity', null],
  ])('%j reads as %s', (text, value) => {
    expect(readLeadingDecimal(text)).toBe(value);
  });
});

describe('the sampled number by display format', () => {
  it.each<[string, TrendRow, DisplayFormat, number | null]>([
    ['dec takes the text as shown', row('a', '1235', 1234.5), 'dec', 1235],
    ['dec with no value', row('a', '—'), 'dec', null],
    ['hex takes the number, not 0 from "0x"', row('a', '0x00E6', 230.5), 'hex', 230.5],
    ['bin takes the number, not the digits as decimal', row('a', '0000000011100110', 230), 'bin', 230],
    ['hex with no value', row('a', '—', Number.NaN), 'hex', null],
    ['a text block reads its text in hex', row('s', '42'), 'hex', 42],
    ['a text block without a numeral', row('s', 'ABC'), 'bin', null],
  ])('%s', (_, r, format, expected) => {
    expect(trendSampleValue(r, format)).toBe(expected);
  });
});

describe('toggle and remove', () => {
  const rows = [row('Voltage_2999', '230.5', 230.5), row('Gone', '—')];

  it('adds a series with one point from its row, and removes it on the second toggle', () => {
    const one = toggleTrend([], 'Voltage_2999', rows, 'dec', NOW);
    expect(one).toEqual([{ name: 'Voltage_2999', color: TREND_PALETTE[0], points: [{ t: NOW, v: 230.5 }] }]);
    expect(toggleTrend(one, 'Voltage_2999', rows, 'dec', NOW + 1)).toEqual([]);
  });

  it.each([
    ['no such row', 'Missing'],
    ['a row without a value', 'Gone'],
  ])('starts at 0 for %s', (_, name) => {
    expect(toggleTrend([], name, rows, 'dec', NOW)[0]!.points).toEqual([{ t: NOW, v: 0 }]);
  });

  it.each<[string, string[], string[]]>([
    ['in palette order', ['+A', '+B', '+C'], [TREND_PALETTE[0], TREND_PALETTE[1], TREND_PALETTE[2]]],
    ['by the current count, so B and C share a colour', ['+A', '+B', '-A', '+C'], [TREND_PALETTE[1], TREND_PALETTE[1]]],
    ['wrapping after eight', ['+1', '+2', '+3', '+4', '+5', '+6', '+7', '+8', '+9'], [...TREND_PALETTE, TREND_PALETTE[0]]],
  ])('colours series %s', (_, steps, colours) => {
    let series: TrendSeries[] = [];
    for (const step of steps) {
      const name = step.slice(1);
      series = step[0] === '+' ? toggleTrend(series, name, [], 'dec', NOW) : removeTrend(series, name);
    }
    expect(series.map((s) => s.color)).toEqual(colours);
  });
});

describe('sampling', () => {
  const series = (name: string, points: TrendPoint[] = []): TrendSeries => ({ name, color: '#fff', points });

  it('appends a point to each series whose row has a number, the first row of a name winning', () => {
    const before = [series('A'), series('B'), series('C'), series('D')];
    const rows = [row('A', '1.500'), row('A', '9'), row('B', '—'), row('D', '0x0010', 16)];
    const after = sampleTrends(before, rows, 'hex', NOW, 60);
    expect(after.map((s) => s.points)).toEqual([[{ t: NOW, v: 1.5 }], [], [], [{ t: NOW, v: 16 }]]);
    expect(before.every((s) => s.points.length === 0)).toBe(true);
  });

  it.each([
    [30, 34_999, true],
    [30, 35_000, false],
    [60, 64_999, true],
    [60, 65_000, false],
    [300, 304_999, true],
    [300, 305_000, false],
  ])('with a %i s window a point %i ms old is kept: %s', (window, age, kept) => {
    const points = [{ t: NOW - age, v: 1 }];
    expect(pruneTrendPoints(points, NOW, window)).toHaveLength(kept ? 1 : 0);
  });

  it('prunes at the next sample, also a series whose row is gone, and widening does not bring points back', () => {
    const old = [{ t: NOW - 40_000, v: 1 }, { t: NOW - 20_000, v: 2 }];
    const narrowed = sampleTrends([series('A', old), series('Gone', old)], [row('A', '3')], 'dec', NOW, 30);
    expect(narrowed.map((s) => s.points.map((p) => p.v))).toEqual([[2, 3], [2]]);
    const widened = sampleTrends(narrowed, [row('A', '4')], 'dec', NOW + 1000, 300);
    expect(widened[0]!.points.map((p) => p.v)).toEqual([2, 3, 4]);
  });

  it('keeps at most the newest 500 points', () => {
    let s = [series('A')];
    for (let i = 0; i < 620; i++) s = sampleTrends(s, [row('A', String(i))], 'dec', NOW + i * 10, 300);
    expect(s[0]!.points).toHaveLength(500);
    expect(s[0]!.points[0]).toEqual({ t: NOW + 1200, v: 120 });
    expect(s[0]!.points.at(-1)).toEqual({ t: NOW + 6190, v: 619 });
  });
});

describe('points drawn', () => {
  it('draws the window in seconds, one point per millisecond (the first), in ascending time only', () => {
    const points = [
      { t: NOW - 60_001, v: 1 },
      { t: NOW - 60_000, v: 2 },
      { t: NOW - 1500, v: 3 },
      { t: NOW - 1500, v: 4 },
      { t: NOW - 2000, v: 5 },
      { t: NOW, v: 6 },
    ];
    expect(chartPoints(points, NOW, 60)).toEqual([
      { time: (NOW - 60_000) / 1000, value: 2 },
      { time: (NOW - 1500) / 1000, value: 3 },
      { time: NOW / 1000, value: 6 },
    ]);
  });

  it('draws nothing once every point has left the window', () => {
    expect(chartPoints([{ t: NOW - 31_000, v: 1 }], NOW, 30)).toEqual([]);
  });
});

describe('labels', () => {
  it.each([
    [30, '30s'],
    [60, '1m'],
    [300, '5m'],
  ])('window %i is %s', (seconds, label) => {
    expect(trendWindowLabel(seconds)).toBe(label);
  });

  it.each([
    [0, 'Trend'],
    [1, 'Trend (1)'],
    [12, 'Trend (12)'],
  ])('tab with %i series reads %s', (count, label) => {
    expect(trendTabLabel(count)).toBe(label);
  });
});
