import { describe, expect, it } from 'vitest';
import type { EventLogEntry, LogDirection } from '../shared/records';
import {
  copyAllText,
  hiddenEntriesText,
  logCsvFileName,
  logCsvText,
  logLineText,
  longTime,
  shortTime,
  STORED_LOG_LIMIT,
} from './eventLogCsv';
import { filteredLog } from './logFilter';
import { LogRing } from './logRing';

// Local wall-clock times, so the expectations hold in any time zone.
const at = (h: number, m: number, s: number, ms = 0) => new Date(2024, 4, 1, h, m, s, ms).getTime();
const entry = (message: string, direction: LogDirection = 'info', timestamp = at(14, 5, 9, 123)): EventLogEntry => ({
  timestamp,
  direction,
  message,
});
const numbered = (n: number) => Array.from({ length: n }, (_, i) => entry(`line ${i + 1}`));

describe('log time texts', () => {
  it.each([
    [at(14, 5, 9, 123), '14:05:09', '14:05:09.123'],
    [at(0, 0, 0, 0), '00:00:00', '00:00:00.000'],
    [at(9, 3, 7, 45), '09:03:07', '09:03:07.045'],
    [at(23, 59, 59, 999), '23:59:59', '23:59:59.999'],
  ])('%i reads %s / %s', (ms, short, long) => {
    expect(shortTime(ms)).toBe(short);
    expect(longTime(ms)).toBe(long);
  });
});

describe('line copy and Copy All', () => {
  it.each<[LogDirection, string]>([
    ['tx', '14:05:09 TX Read Holding 2999'],
    ['rx', '14:05:09 RX Read Holding 2999'],
    ['info', '14:05:09 ── Read Holding 2999'],
    ['error', '14:05:09 ✗ Read Holding 2999'],
  ])('a %s line copies as short time, label and message', (direction, text) => {
    expect(logLineText(entry('Read Holding 2999', direction))).toBe(text);
  });

  it('joins every entry by line feeds, also those the panel hides', () => {
    const lines = copyAllText(numbered(501)).split('\n');
    expect(lines).toHaveLength(501);
    expect(lines[0]).toBe('14:05:09 ── line 1');
    expect(lines[500]).toBe('14:05:09 ── line 501');
  });
});

describe('CSV export', () => {
  it('writes the header, long time, label and the message quoted with inner quotes doubled', () => {
    const text = logCsvText([
      entry('Connected to 127.0.0.1:502', 'info', at(14, 5, 9, 7)),
      entry('Write "Setpoint" = 5, failed', 'error', at(14, 5, 10, 250)),
      entry('""', 'tx', at(14, 5, 11, 0)),
      entry('two\nlines', 'rx', at(14, 5, 12, 0)),
    ]);
    expect(text).toBe(
      [
        'Timestamp,Direction,Message',
        '14:05:09.007,──,"Connected to 127.0.0.1:502"',
        '14:05:10.250,✗,"Write ""Setpoint"" = 5, failed"',
        '14:05:11.000,TX,""""""',
        '14:05:12.000,RX,"two\nlines"',
      ].join('\n'),
    );
  });

  it('holds every entry of a list longer than the panel shows', () => {
    const lines = logCsvText(numbered(501)).split('\n');
    expect(lines).toHaveLength(502);
    expect(lines[1]).toContain('"line 1"');
  });

  it.each([
    [Date.UTC(2024, 4, 1, 14, 5, 9, 999), 'modbus-log-2024-05-01T14-05-09.csv'],
    [Date.UTC(2025, 0, 2, 3, 4, 5), 'modbus-log-2025-01-02T03-04-05.csv'],
    [Date.UTC(1999, 11, 31, 23, 59, 59), 'modbus-log-1999-12-31T23-59-59.csv'],
  ])('names the file after the UTC time %i', (ms, name) => {
    expect(logCsvFileName(ms)).toBe(name);
    expect(logCsvFileName(new Date(ms))).toBe(name);
  });
});

describe('hidden entries', () => {
  it.each([
    [0, 0, null],
    [1, 0, null],
    [500, 0, null],
    [501, 1, '1 older entries hidden'],
    [1200, 700, '700 older entries hidden'],
    [1734, 1234, '1,234 older entries hidden'],
  ])('%i entries hide %i', (count, hidden, line) => {
    const ring = new LogRing(STORED_LOG_LIMIT);
    for (const e of numbered(count)) ring.push(e.timestamp, e.direction, e.message);
    const view = filteredLog(ring, 'all');
    expect(view.hidden).toBe(hidden);
    expect(hiddenEntriesText(view.hidden)).toBe(line);
    expect(view.positions).toHaveLength(Math.min(count, 500));
    if (count > 0) {
      expect(ring.messageAt(view.positions[0]!)).toBe(`line ${hidden + 1}`);
      expect(ring.messageAt(view.positions.at(-1)!)).toBe(`line ${count}`);
    }
  });
});
