import { describe, expect, it } from 'vitest';
import { legendText, trendAxes } from './trendAxes';

describe('one axis per unit', () => {
  it('gives the first unit the right axis, the second the left, later ones scales of their own', () => {
    const axes = trendAxes([
      { name: 'V1', unit: 'V' },
      { name: 'A1', unit: 'A' },
      { name: 'V2', unit: 'V' },
      { name: 'P', unit: 'W' },
      { name: 'E', unit: 'kWh' },
    ]);
    expect([...axes].map(([n, a]) => `${n}:${a.scaleId}`)).toEqual(['V1:right', 'A1:left', 'V2:right', 'P:unit:W', 'E:unit:kWh']);
    expect(legendText('A1', axes.get('A1'))).toBe('A1 (A, left axis)');
    expect(legendText('P', axes.get('P'))).toBe('P (W)');
  });

  it('keeps series without a unit together on one axis', () => {
    const axes = trendAxes([{ name: 'a' }, { name: 'b', unit: '' }]);
    expect([...axes.values()].map((a) => a.scaleId)).toEqual(['right', 'right']);
    expect(legendText('a', axes.get('a'))).toBe('a');
    expect(legendText('n', trendAxes([{ name: 'v', unit: 'V' }, { name: 'n' }]).get('n'))).toBe('n (left axis)');
  });
});
