// Renaming a tag on the store: the blocks change, and a trend of the tag follows its name.
import { setBlocks } from '../blocks/actions';
import { appendLog } from '../log/log';
import type { AppStore } from '../shell/appState';
import { renameTag } from './labels';

/** Returns the error to show beside the name field, or null once renamed. */
export function renameTagInStore(store: AppStore, blockIndex: number, tagIndex: number, text: string): string | null {
  const read = renameTag(store.get().blocks, blockIndex, tagIndex, text);
  if (!read.ok) return read.error;
  if (read.from === read.to) return null;
  setBlocks(store, read.blocks);
  store.set((s) => ({ trends: s.trends.map((t) => (t.name === read.from ? { ...t, name: read.to } : t)) }));
  appendLog(store, 'info', `Renamed tag ${read.from} to ${read.to}`);
  return null;
}
