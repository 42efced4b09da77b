import { afterEach, describe, expect, it, vi } from 'vitest';
import { formatCount } from './count';

describe('formatCount', () => {
  it.each([
    [0, '0'],
    [999, '999'],
    [1000, '1,000'],
    [1174, '1,174'],
    [65535, '65,535'],
    [1234567, '1,234,567'],
    [-1234, '-1,234'],
    [12.9, '12'],
  ])('%d reads %s', (n, text) => {
    expect(formatCount(n)).toBe(text);
  });

  afterEach(() => vi.unstubAllGlobals());

  // The process's locale reaches the page as Intl's default; the count must not follow it.
  it.each(['de-DE', 'fr-FR', 'en-IN', 'und'])('reads the same whatever the default locale (%s)', (locale) => {
    const Real = Intl.NumberFormat;
    vi.stubGlobal('Intl', { ...Intl, NumberFormat: function (_l?: string, o?: Intl.NumberFormatOptions) { return new Real(locale, o); } });
    const toLocale = vi.spyOn(Number.prototype, 'toLocaleString').mockImplementation(function (this: number) {
      return new Real(locale).format(this);
    });
    expect(formatCount(1234567)).toBe('1,234,567');
    toLocale.mockRestore();
  });
});
