import { describe, expect, it } from 'vitest';
import { unitArg } from '../shell/appState';
import { addUnitError, sameUnits, unitsOf } from './slaveUnits';

describe('unit words', () => {
  it('reads the back end answer, and names no unit for the first one', () => {
    expect(unitsOf([{ unit_id: 2, register_count: 10, requests: 5 }])).toEqual([{ unitId: 2, registerCount: 10 }]);
    for (const bad of [null, [], [{ unit_id: '2', register_count: 1 }], {}]) expect(unitsOf(bad)).toBeNull();
    const units = [
      { unitId: 2, registerCount: 1 },
      { unitId: 5, registerCount: 1 },
    ];
    expect(unitArg({ slaveUnit: null, slaveUnits: units })).toEqual({});
    expect(unitArg({ slaveUnit: 2, slaveUnits: units })).toEqual({});
    expect(unitArg({ slaveUnit: 5, slaveUnits: units })).toEqual({ unit_id: 5 });
    expect(addUnitError(units, 248)).toBe('Unit ID must be 1–247');
    expect(addUnitError(units, 5)).toBe('Unit 5 is served already');
    expect(addUnitError(units, 7)).toBeNull();
    expect(sameUnits(units, [...units])).toBe(true);
    expect(sameUnits(units, [units[0]!, { unitId: 5, registerCount: 2 }])).toBe(false);
    expect(sameUnits(units, units.slice(1))).toBe(false);
  });
});
