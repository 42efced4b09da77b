// Register maps on the store: an import waits in its preview until the user adds or
// replaces the blocks; the export writes every tag with its name, unit and description.
import { setBlocks } from '../blocks/actions';
import { appendLog } from '../log/log';
import { formatCount } from '../shared/count';
import type { AppStore } from '../shell/appState';
import { blocksOfMap, readRegisterMap, type MapRead } from './registerMapCsv';
import type { MapImport } from './mapState';

/** What the preview shows: the rows read and those refused. */
export function previewOf(m: MapImport): MapRead {
  if (m.rows) return { rows: m.rows, refused: [], plain: m.plain ?? 'offset' };
  return readRegisterMap(m.text ?? '', m.plain);
}

export function openMapImport(store: AppStore, m: MapImport): void {
  store.set({ mapImport: m });
}

export function closeMapImport(store: AppStore): void {
  store.set({ mapImport: null });
}

const counted = (n: number, what: string) => `${formatCount(n)} ${what}${n === 1 ? '' : 's'}`;

/** Adds the map's blocks after the others, or puts them in their place. */
export function takeMap(store: AppStore, how: 'add' | 'replace'): void {
  const m = store.get().mapImport;
  if (!m) return;
  const read = previewOf(m);
  if (read.rows.length === 0) return;
  const blocks = blocksOfMap(read.rows);
  const before = store.get().blocks;
  setBlocks(store, how === 'add' ? [...before, ...blocks] : blocks);
  store.set({ mapImport: null, selectedBlock: how === 'add' ? before.length : 0 });
  const skipped = read.refused.length > 0 ? `; ${counted(read.refused.length, 'row')} refused` : '';
  appendLog(store, 'info', `${how === 'add' ? 'Added' : 'Loaded'} ${counted(blocks.length, 'block')} (${counted(read.rows.length, 'tag')}) from ${m.source}${skipped}`);
}
