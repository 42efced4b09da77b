import { describe, expect, it } from 'vitest';
import { draggedSize, fitPanels, MIN_MAIN_WIDTH, type PanelSizes } from './layout';

const DEFAULTS: PanelSizes = { leftWidth: 260, rightWidth: 220, dataHeight: 300 };
const BIG = { width: 1280, height: 800 };

describe('a drag', () => {
  it.each([
    ['left', -500, 0, 180],
    ['left', 500, 0, 400],
    ['left', 40, 0, 300],
    ['right', 500, 0, 160],
    ['right', -500, 0, 400],
    ['right', -30, 0, 250], // dragging left widens the right panel
    ['data', 0, -1000, 80],
    ['data', 0, 5000, 800 - 66 - 4 - 100], // the bottom panel keeps its tabs and three lines
  ] as const)('of the %s splitter by (%d, %d) at 1280x800 gives %d', (which, dx, dy, size) => {
    expect(draggedSize(which, DEFAULTS, dx, dy, BIG)).toBe(size);
  });

  it.each([
    ['left', 500, 800 - 8 - MIN_MAIN_WIDTH - 220],
    ['right', -500, 800 - 8 - MIN_MAIN_WIDTH - 260],
  ] as const)('of the %s splitter stops where the main column keeps its least width at 800 px', (which, dx, size) => {
    expect(draggedSize(which, DEFAULTS, dx, 0, { width: 800, height: 640 })).toBe(size);
  });
});

describe('fitPanels', () => {
  it.each([
    [{ width: 1280, height: 800 }, DEFAULTS, DEFAULTS],
    [{ width: 768, height: 640 }, DEFAULTS, DEFAULTS],
    // Both at their greatest: the right gives way first, then the left.
    [{ width: 1280, height: 800 }, { leftWidth: 400, rightWidth: 400, dataHeight: 300 }, { leftWidth: 400, rightWidth: 400, dataHeight: 300 }],
    [{ width: 960, height: 640 }, { leftWidth: 400, rightWidth: 400, dataHeight: 300 }, { leftWidth: 400, rightWidth: 312, dataHeight: 300 }],
    [{ width: 768, height: 640 }, { leftWidth: 400, rightWidth: 400, dataHeight: 300 }, { leftWidth: 360, rightWidth: 160, dataHeight: 300 }],
    // A data area dragged tall in a tall window, then the window shrinks.
    [{ width: 960, height: 400 }, { leftWidth: 260, rightWidth: 220, dataHeight: 700 }, { leftWidth: 260, rightWidth: 220, dataHeight: 230 }],
    [{ width: 960, height: 200 }, { leftWidth: 260, rightWidth: 220, dataHeight: 700 }, { leftWidth: 260, rightWidth: 220, dataHeight: 80 }],
  ])('in %o fits %o as %o', (vp, sizes, fitted) => {
    expect(fitPanels(sizes, vp)).toEqual(fitted);
  });

  it('always leaves the main column its least width in the wide layout', () => {
    for (let width = 768; width <= 1400; width += 7) {
      for (const side of [180, 250, 400]) {
        const f = fitPanels({ leftWidth: side, rightWidth: 400, dataHeight: 300 }, { width, height: 640 });
        expect(width - f.leftWidth - f.rightWidth - 8).toBeGreaterThanOrEqual(MIN_MAIN_WIDTH);
        expect(f.leftWidth).toBeGreaterThanOrEqual(180);
        expect(f.rightWidth).toBeGreaterThanOrEqual(160);
      }
    }
  });
});
