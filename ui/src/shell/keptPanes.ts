// The panel sizes the user dragged, kept in the page's own storage so that the next
// start opens with them (fitted to the window then, as every size is).
import type { TextStore } from '../shared/storage';
import type { AppStore } from './appState';

export const PANES_KEY = 'quorvik.panes';

export interface Panes {
  leftWidth: number;
  rightWidth: number;
  dataHeight: number;
}

const LIMIT = 10000;
const sane = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && v > 0 && v < LIMIT;

/** The kept sizes, or null when none were kept or what is kept does not read. */
export function readPanes(storage: TextStore | null): Panes | null {
  try {
    const kept: unknown = JSON.parse(storage?.getItem(PANES_KEY) ?? 'null');
    if (!kept || typeof kept !== 'object') return null;
    const { leftWidth, rightWidth, dataHeight } = kept as Record<string, unknown>;
    return sane(leftWidth) && sane(rightWidth) && sane(dataHeight) ? { leftWidth, rightWidth, dataHeight } : null;
  } catch {
    return null;
  }
}

/** Applies the kept sizes now and keeps every later change; gives the function that stops. */
export function keepPanes(store: AppStore, storage: TextStore | null): () => void {
  const kept = readPanes(storage);
  if (kept) store.set(kept);
  if (!storage) return () => {};
  return store.subscribe((s, prev) => {
    if (s.leftWidth === prev.leftWidth && s.rightWidth === prev.rightWidth && s.dataHeight === prev.dataHeight) return;
    try {
      storage.setItem(PANES_KEY, JSON.stringify({ leftWidth: s.leftWidth, rightWidth: s.rightWidth, dataHeight: s.dataHeight }));
    } catch {
      // A full or closed storage keeps nothing; the sizes still apply now.
    }
  });
}
