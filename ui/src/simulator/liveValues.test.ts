import { describe, expect, it } from 'vitest';
import { groupThousands } from '../shared/count';
import type { SimRegisterDef } from '../wire';
import { BUILT_IN_TEMPLATES } from './builtInTemplates';
import {
  formatLiveValue,
  initialLiveValues,
  liveDecimals,
  liveValueLines,
  nextLiveValues,
} from './liveValues';

const gauge = (unit: string, drift: number): SimRegisterDef => ({
  name: 'g',
  unit,
  description: '',
  initial: 0,
  min: 0,
  max: 1,
  drift,
  is_counter: false,
  counter_rate: 0,
});
const counter = (unit: string): SimRegisterDef => ({ ...gauge(unit, 0), is_counter: true, counter_rate: 1 });

describe('decimals by drift', () => {
  it.each([
    [0, 3],
    [0.002, 3],
    [0.0099, 3],
    [0.01, 2],
    [0.05, 2],
    [0.0999, 2],
    [0.1, 1],
    [0.3, 1],
    [500, 1],
  ])('drift %d shows %i decimals', (drift, decimals) => {
    expect(liveDecimals(drift)).toBe(decimals);
  });
});

describe('live value texts', () => {
  it.each<[string, SimRegisterDef, number | undefined, string]>([
    ['a gauge with unit', gauge('V', 0.3), 230.2, '230.2 V'],
    ['a gauge without unit', gauge('', 0.003), 0.96, '0.960'],
    ['a gauge at two decimals', gauge('mol%', 0.05), 88.5, '88.50 mol%'],
    ['a gauge rounded', gauge('Hz', 0.002), 50.00049, '50.000 Hz'],
    ['a counter rounded down with separators', counter('kWh'), 1587329.97, '1,587,329 kWh'],
    ['a small counter', counter('h'), 8920.5, '8,920 h'],
    ['a counter below zero', counter(''), -3.2, '-4'],
    ['a definition without a value', gauge('V', 0.3), undefined, '—'],
  ])('%s', (_, def, value, text) => {
    expect(formatLiveValue(def, value)).toBe(text);
  });

  it.each([
    ['0', '0'],
    ['999', '999'],
    ['1000', '1,000'],
    ['-1587329', '-1,587,329'],
    ['18446744073709551615', '18,446,744,073,709,551,615'],
  ])('groups %s as %s', (digits, grouped) => {
    expect(groupThousands(digits)).toBe(grouped);
  });

  it('matches values to definitions by position, starting from the initial values', () => {
    const pm = BUILT_IN_TEMPLATES[0]!;
    const lines = liveValueLines(pm, initialLiveValues(pm).slice(0, 15));
    expect(lines[0]).toEqual({ name: 'Voltage_L1N', text: '230.2 V' });
    expect(lines[14]).toEqual({ name: 'Energy_Import', text: '1,587,329 kWh' });
    expect(lines[15]).toEqual({ name: 'Energy_Export', text: '—' });
  });
});

describe('a read result', () => {
  const current = [1, 2];
  it.each<[string, unknown, readonly number[]]>([
    ['a list of numbers replaces', [3, 4, 5], [3, 4, 5]],
    ['an empty list keeps', [], current],
    ['null keeps', null, current],
    ['a list with a non-number keeps', [3, null], current],
  ])('%s', (_, result, expected) => {
    expect(nextLiveValues(current, result)).toEqual(expected);
  });
});
