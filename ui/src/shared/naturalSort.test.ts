import { describe, expect, it } from 'vitest';
import { compareNatural, sortByText } from './naturalSort';

describe('natural order', () => {
  it('compares runs of digits by their value', () => {
    const names = ['Voltage_3001', 'Temp_10', 'Voltage_2999', 'Temp_9', 'temp_8', 'Current_3005'];
    expect([...names].sort(compareNatural)).toEqual(['Current_3005', 'temp_8', 'Temp_9', 'Temp_10', 'Voltage_2999', 'Voltage_3001']);
    expect(['10', '9', '100', 'x2', 'x10'].sort(compareNatural)).toEqual(['9', '10', '100', 'x2', 'x10']);
  });

  it('keeps equal items in table order in both directions, absent cells as empty text', () => {
    const rows = [
      { id: 1, v: 'b' },
      { id: 2, v: 'a' },
      { id: 3, v: 'b' },
      { id: 4, v: undefined },
      { id: 5, v: 'a' },
    ];
    expect(sortByText(rows, (r) => r.v, 'asc').map((r) => r.id)).toEqual([4, 2, 5, 1, 3]);
    expect(sortByText(rows, (r) => r.v, 'desc').map((r) => r.id)).toEqual([1, 3, 2, 5, 4]);
    expect(sortByText(rows, () => undefined, 'desc').map((r) => r.id)).toEqual([1, 2, 3, 4, 5]);
  });
});
