import { describe, expect, it } from 'vitest';
import { contrastRatio, over, parseCssColor } from './contrast';

const c = (text: string) => parseCssColor(text)!;

describe('contrastRatio', () => {
  it.each([
    ['#000', '#fff', 21],
    ['#fff', '#fff', 1],
    ['rgb(75, 85, 99)', '#16a34a', 2.29], // the old Type cell on the highlighted row
    ['#fff', '#22c55e', 2.28],
    ['#fff', '#15803d', 5.02],
    ['#767676', '#fff', 4.54], // the usual grey that just passes AA
  ])('%s on %s is %d : 1', (fg, bg, ratio) => {
    expect(contrastRatio(c(fg), c(bg))).toBeCloseTo(ratio, 1);
  });

  it('is symmetric', () => {
    expect(contrastRatio(c('#111827'), c('#f9fafb'))).toBe(contrastRatio(c('#f9fafb'), c('#111827')));
  });
});

describe('colours as computed styles give them', () => {
  it.each([
    ['rgb(1, 2, 3)', { r: 1, g: 2, b: 3, a: 1 }],
    ['rgba(1, 2, 3, 0.5)', { r: 1, g: 2, b: 3, a: 0.5 }],
    ['rgb(1 2 3 / 40%)', { r: 1, g: 2, b: 3, a: 0.4 }],
    ['#ffffff0a', { r: 255, g: 255, b: 255, a: 10 / 255 }],
    ['transparent', null],
    ['#12', null],
  ])('%s', (text, rgba) => {
    expect(parseCssColor(text)).toEqual(rgba);
  });

  // An element at 40 % opacity shows mostly its background: the old ⊕ on white.
  it('blends opacity and alpha onto the background', () => {
    const shown = over(c('#16a34a'), c('#fff'), 0.4);
    expect(shown.r).toBeCloseTo(0.4 * 0x16 + 0.6 * 255, 5);
    expect(contrastRatio(shown, c('#fff'))).toBeLessThan(1.6);
    expect(over(c('rgba(0, 0, 0, 0.5)'), c('#fff')).g).toBeCloseTo(127.5, 5);
  });
});
