import { describe, expect, it } from 'vitest';
import { functionCodeName } from './trafficNames';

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
