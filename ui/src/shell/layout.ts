// The splitters' governed sizes. Each panel has a least and a greatest size, and the
// window bounds them too: the main column keeps room for the tag table's value and the
// bottom panel for its tabs and a few lines, so no splitter is ever pushed out of reach.
// The store keeps the sizes the user chose; what is drawn is them fitted to the window,
// so a window that shrinks and grows again gives them back.

export const LEFT_CLAMP = [180, 400] as const;
export const RIGHT_CLAMP = [160, 400] as const;
export const MIN_DATA_HEIGHT = 80;
/** The tag table's least width: the address, a shortened name, the trend toggle and a 12-character value. */
export const MIN_MAIN_WIDTH = 240;
/** The bottom panel's tab strip and three lines. */
export const MIN_BOTTOM_HEIGHT = 100;
export const SPLITTER_SIZE = 4;
/** The header and the status bar. */
export const CHROME_HEIGHT = 42 + 24;

export const clamp = (v: number, [lo, hi]: readonly [number, number]) => Math.min(hi, Math.max(lo, v));

export type Splitter = 'left' | 'right' | 'data';

export interface PanelSizes {
  leftWidth: number;
  rightWidth: number;
  dataHeight: number;
}

export interface Viewport {
  width: number;
  height: number;
}

const dataLimit = (vp: Viewport): [number, number] => [
  MIN_DATA_HEIGHT,
  Math.max(MIN_DATA_HEIGHT, vp.height - CHROME_HEIGHT - SPLITTER_SIZE - MIN_BOTTOM_HEIGHT),
];

/** What the side panels may share: the window less the two splitters and the main column. */
const sideRoom = (vp: Viewport) => vp.width - 2 * SPLITTER_SIZE - MIN_MAIN_WIDTH;

/** The sizes drawn in a window: the right panel gives way first, then the left. */
export function fitPanels(sizes: PanelSizes, vp: Viewport): PanelSizes {
  const room = sideRoom(vp);
  const left = clamp(sizes.leftWidth, LEFT_CLAMP);
  const right = clamp(sizes.rightWidth, [RIGHT_CLAMP[0], Math.max(RIGHT_CLAMP[0], Math.min(RIGHT_CLAMP[1], room - left))]);
  return {
    leftWidth: clamp(left, [LEFT_CLAMP[0], Math.max(LEFT_CLAMP[0], room - right)]),
    rightWidth: right,
    dataHeight: clamp(sizes.dataHeight, dataLimit(vp)),
  };
}

/** The size for a drag that started from the drawn sizes `start` and has moved by dx, dy. */
export function draggedSize(which: Splitter, start: PanelSizes, dx: number, dy: number, vp: Viewport): number {
  const room = sideRoom(vp);
  const upTo = (limit: readonly [number, number], other: number): [number, number] => [limit[0], Math.max(limit[0], Math.min(limit[1], room - other))];
  if (which === 'left') return clamp(start.leftWidth + dx, upTo(LEFT_CLAMP, start.rightWidth));
  // Dragging the right splitter to the left widens the right panel.
  if (which === 'right') return clamp(start.rightWidth - dx, upTo(RIGHT_CLAMP, start.leftWidth));
  return clamp(start.dataHeight + dy, dataLimit(vp));
}
