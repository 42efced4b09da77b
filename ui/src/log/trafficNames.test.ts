import { describe, expect, it } from 'vitest';
import type { TrafficLogEntry } from '../wire';
import { appendTraffic, functionCodeName, isSentTraffic, TRAFFIC_LIMIT } from './trafficNames';

describe('function-code names', () => {
  it.each([
    [1, 'Read Coils'],
    [2, 'Read Discrete'],
    [3, 'Read Holding'],
    [4, 'Read Input'],
    [5, 'Write Coil'],
    [6, 'Write Single'],
    [15, 'Write Coils'],
    [16, 'Write Multiple'],
    [23, 'FC23'],
    [0, 'FC0'],
    [7, 'FC7'],
    [131, 'FC131'],
  ])('%i is %s', (code, name) => {
    expect(functionCodeName(code)).toBe(name);
  });
});

const record = (address: number, direction = 'TX'): TrafficLogEntry => ({
  timestamp: 1_714_572_309_123,
  direction,
  function_code: 3,
  address,
  data: 'count=2',
  length: 2,
});

describe('traffic list', () => {
  it.each([
    ['TX', true],
    ['RX', false],
    ['tx', false],
    ['', false],
  ])('direction %j is sent: %s', (direction, sent) => {
    expect(isSentTraffic(record(0, direction))).toBe(sent);
  });

  it('keeps the newest 500 records, oldest first', () => {
    let list: TrafficLogEntry[] = [];
    for (let i = 0; i < 750; i++) list = appendTraffic(list, record(i));
    expect(list).toHaveLength(TRAFFIC_LIMIT);
    expect(list[0]!.address).toBe(250);
    expect(list.at(-1)!.address).toBe(749);
  });
});
