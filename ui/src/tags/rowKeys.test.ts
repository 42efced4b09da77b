import { describe, expect, it } from 'vitest';
import { rowAfterKey, rowMatches } from './rowKeys';

describe('moving the highlighted row by key', () => {
  it.each([
    ['ArrowDown', -1, 5, 0],
    ['ArrowDown', 4, 5, 4], // stays on the last row
    ['ArrowUp', 0, 5, 0],
    ['ArrowUp', -1, 5, 0],
    ['PageDown', 2, 30, 12],
    ['PageDown', 25, 30, 29],
    ['PageUp', 5, 30, 0],
    ['End', 0, 30, 29],
    ['Home', 17, 30, 0],
  ] as const)('%s from %i of %i rows goes to %i', (key, from, count, to) => {
    expect(rowAfterKey(key, from, count)).toBe(to);
  });

  it('moves nothing in an empty table or for other keys', () => {
    expect(rowAfterKey('ArrowDown', -1, 0)).toBeNull();
    expect(rowAfterKey('a', 1, 5)).toBeNull();
  });
});

describe('finding a tag', () => {
  it('matches the name in any case or the address as shown, blanks around ignored', () => {
    const row = { name: 'Voltage_L1', address: '430770' };
    expect(rowMatches(row, ' volt ')).toBe(true);
    expect(rowMatches(row, '30770')).toBe(true);
    expect(rowMatches(row, 'current')).toBe(false);
  });
});
