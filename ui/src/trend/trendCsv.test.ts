import { describe, expect, it } from 'vitest';
import { isoLocal, trendCsv } from './trendCsv';

describe('trend CSV', () => {
  it('has one row per sampling time of any series, a column per series, empty where a series has no point', () => {
    const t0 = Date.UTC(2026, 0, 2, 3, 4, 5, 6);
    const csv = trendCsv([
      { name: 'Voltage_2999', color: '#f00', points: [{ t: t0, v: 230.5 }, { t: t0 + 1000, v: 231 }] },
      { name: 'Mode, raw', color: '#0f0', points: [{ t: t0 + 1000, v: 7 }, { t: t0 + 2000, v: -0.25 }] },
    ]);
    expect(csv.split('\n')).toEqual([
      'timestamp,Voltage_2999,"Mode, raw"',
      `${isoLocal(t0)},230.5,`,
      `${isoLocal(t0 + 1000)},231,7`,
      `${isoLocal(t0 + 2000)},,-0.25`,
      '',
    ]);
    expect(trendCsv([])).toBe('timestamp\n');
  });

  it('writes local time with the date, milliseconds and the zone offset', () => {
    const ms = Date.UTC(2026, 0, 2, 3, 4, 5, 6);
    const text = isoLocal(ms);
    expect(text).toMatch(/^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.006[+-]\d\d:\d\d$/);
    // The text names the same instant.
    expect(Date.parse(text)).toBe(ms);
  });
});
