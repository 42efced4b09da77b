import { describe, expect, it } from 'vitest';
import { firstLimitError, limitError, PORT_LIMIT, RECONNECT_MAX_LIMIT, UNIT_ID_LIMIT } from './fieldLimits';

describe('limitError', () => {
  it.each([
    [UNIT_ID_LIMIT, 0, null],
    [UNIT_ID_LIMIT, 255, null],
    [UNIT_ID_LIMIT, 256, 'Unit ID must be 0–255'],
    [UNIT_ID_LIMIT, -1, 'Unit ID must be 0–255'],
    [UNIT_ID_LIMIT, 1.5, 'Unit ID must be 0–255'],
    [UNIT_ID_LIMIT, NaN, 'Unit ID must be 0–255'],
    [PORT_LIMIT, 1, null],
    [PORT_LIMIT, 65535, null],
    [PORT_LIMIT, 0, 'Port must be 1–65535'],
    [PORT_LIMIT, 65536, 'Port must be 1–65535'],
    [RECONNECT_MAX_LIMIT, 1, null],
    [RECONNECT_MAX_LIMIT, 300, null],
    [RECONNECT_MAX_LIMIT, 0, 'Longest retry pause must be 1–300'],
    [RECONNECT_MAX_LIMIT, 301, 'Longest retry pause must be 1–300'],
    [RECONNECT_MAX_LIMIT, 2.5, 'Longest retry pause must be 1–300'],
  ])('%o with %d', (limit, value, error) => {
    expect(limitError(limit, value)).toBe(error);
  });

  it('names the first field out of range', () => {
    expect(firstLimitError([[PORT_LIMIT, 502], [UNIT_ID_LIMIT, 300]])).toBe('Unit ID must be 0–255');
    expect(firstLimitError([[PORT_LIMIT, 502], [UNIT_ID_LIMIT, 3]])).toBeNull();
  });
});
