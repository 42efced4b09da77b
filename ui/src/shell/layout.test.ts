import { describe, expect, it } from 'vitest';
import { draggedSize } from './layout';

describe('splitters', () => {
  it.each([
    ['left', 260, -500, 0, 180],
    ['left', 260, 500, 0, 400],
    ['left', 260, 40, 0, 300],
    ['right', 220, 500, 0, 160],
    ['right', 220, -500, 0, 400],
    ['right', 220, -30, 0, 250], // dragging left widens the right panel
    ['data', 300, 0, -1000, 80],
    ['data', 300, 0, 5000, 5300], // no upper limit
  ] as const)('%s from %d moved by (%d, %d) gives %d', (which, start, dx, dy, size) => {
    expect(draggedSize(which, start, dx, dy)).toBe(size);
  });
});
