// The splitters' governed sizes.

export const LEFT_CLAMP = [180, 400] as const;
export const RIGHT_CLAMP = [160, 400] as const;
export const MIN_DATA_HEIGHT = 80;

export const clamp = (v: number, [lo, hi]: readonly [number, number]) => Math.min(hi, Math.max(lo, v));

export type Splitter = 'left' | 'right' | 'data';

/** The governed size for a drag that started at startSize and has moved by dx, dy. */
export function draggedSize(which: Splitter, startSize: number, dx: number, dy: number): number {
  if (which === 'left') return clamp(startSize + dx, LEFT_CLAMP);
  // Dragging the right splitter to the left widens the right panel.
  if (which === 'right') return clamp(startSize - dx, RIGHT_CLAMP);
  return Math.max(MIN_DATA_HEIGHT, startSize + dy);
}
