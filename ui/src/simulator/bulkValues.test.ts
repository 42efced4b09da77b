import { describe, expect, it } from 'vitest';
import { bulkRange, bulkSeed, countingMessage, randomisedMessage, simulationStartedMessage, timeScaleLabel } from './bulkValues';

describe('the bulk form', () => {
  it.each([
    ['both empty: the whole table', '', '', 100, { first: 0, last: 99 }],
    ['only first', '90', '', 100, { first: 90, last: 99 }],
    ['only last', ' ', '9', 100, { first: 0, last: 9 }],
    ['one register', '5', '5', 100, { first: 5, last: 5 }],
    ['the last entry', '0', '99', 100, { first: 0, last: 99 }],
    ['past the end', '0', '100', 100, { problem: "Last 100 is past the table's end (100 entries, 0–99)" }],
    ['backwards', '9', '3', 100, { problem: 'First 9 is after last 3' }],
    ['not a number', 'x', '3', 100, { problem: 'First "x" is not an offset 0–65535' }],
    ['negative', '0', '-3', 100, { problem: 'Last "-3" is not an offset 0–65535' }],
    ['beyond 65535', '0', '65536', 65535, { problem: 'Last "65536" is not an offset 0–65535' }],
    ['a fraction', '1.5', '', 100, { problem: 'First "1.5" is not an offset 0–65535' }],
    ['no table', '', '', 0, { problem: 'The slave serves no registers' }],
  ])('%s', (_what, first, last, count, expected) => {
    expect(bulkRange({ first, last }, count)).toEqual(expected);
  });

  it('reads the seed as a whole number, empty as 0', () => {
    expect([bulkSeed(''), bulkSeed(' 42 '), bulkSeed('-1'), bulkSeed('1e3'), bulkSeed('abc')]).toEqual([0, 42, null, null, null]);
  });

  it('says what was done in the user’s words', () => {
    expect(randomisedMessage('holding', 0, 99, 5, 100)).toBe('Randomised holding registers 0..99 with seed 5 (100 values)');
    expect(randomisedMessage('coil', 3, 3, 0, 1)).toBe('Randomised coils 3..3 with seed 0 (1 value)');
    expect(countingMessage('input', 10, 11)).toBe('Input registers 10..11 count up by 1 at every tick');
    expect(simulationStartedMessage(1000, 1, false)).toBe('Simulation started (1000ms tick)');
    expect(simulationStartedMessage(500, 3600, true)).toBe('Simulation started (500ms tick, time ×3600, day cycle)');
    expect([1, 60, 3600, 86400].map(timeScaleLabel)).toEqual(['1×', '60×', '1 h/s', '1 day/s']);
  });
});
