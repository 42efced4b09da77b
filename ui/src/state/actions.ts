// State changes of the layout and of the block editor. Each is one store update.
import { blockFromFields, type RegisterBlock } from '../lib/blocks';
import { buildRows } from '../lib/rows';
import { exportLogMessage } from '../logic/eventLogCsv';
import { removeTrend as removeSeries, sampleTrends, toggleTrend as toggleSeries } from '../logic/trendSampling';
import { appendLog, clampSelectedBlock, type AppStore, type BlockEditor, type UiState } from './appState';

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

export function setBlocks(store: AppStore, blocks: readonly RegisterBlock[]): void {
  store.set((s) => ({ blocks, selectedBlock: clampSelectedBlock(s.selectedBlock, blocks.length) }));
}

export function editBlockFields(store: AppStore, patch: Partial<BlockEditor>): void {
  store.set((s) => ({ blockEditor: { ...s.blockEditor, ...patch } }));
}

const clearedTexts = { name: '', start: '', quantity: '' };

export function addBlock(store: AppStore): void {
  const { blockEditor, blocks } = store.get();
  const block = blockFromFields(blockEditor);
  if (!block) return;
  setBlocks(store, [...blocks, block]);
  editBlockFields(store, clearedTexts);
}

export function startEditing(store: AppStore, index: number): void {
  const block = store.get().blocks[index];
  if (!block) return;
  editBlockFields(store, {
    name: block.name,
    start: String(block.address),
    quantity: String(block.quantity),
    type: block.type,
    area: block.area,
    editing: index,
  });
}

export function saveEditing(store: AppStore): void {
  const { blockEditor, blocks } = store.get();
  const index = blockEditor.editing;
  if (index === null) return;
  const block = blockFromFields(blockEditor);
  if (!block) return;
  setBlocks(
    store,
    blocks.map((b, i) => (i === index ? block : b)),
  );
  editBlockFields(store, { ...clearedTexts, editing: null });
}

export function cancelEditing(store: AppStore): void {
  editBlockFields(store, { ...clearedTexts, editing: null });
}

export function moveBlock(store: AppStore, index: number, by: -1 | 1): void {
  const blocks = [...store.get().blocks];
  const other = index + by;
  if (index < 0 || other < 0 || other >= blocks.length) return;
  [blocks[index], blocks[other]] = [blocks[other]!, blocks[index]!];
  setBlocks(store, blocks);
}

export function removeBlock(store: AppStore, index: number): void {
  const { blocks, blockEditor } = store.get();
  setBlocks(
    store,
    blocks.filter((_, i) => i !== index),
  );
  // Removing the block being edited, or one above it, must not leave the form on
  // another block's position.
  if (blockEditor.editing !== null) {
    if (blockEditor.editing === index) cancelEditing(store);
    else if (blockEditor.editing > index) editBlockFields(store, { editing: blockEditor.editing - 1 });
  }
}

export function importBlocks(store: AppStore, blocks: RegisterBlock[]): void {
  if (blocks.length === 0) return;
  setBlocks(store, blocks);
  appendLog(store, 'info', `Imported ${blocks.length} blocks from CSV`);
}

/** The "⊕" of a row: a series of that name goes, or comes with the row's value now. */
export function toggleTrend(store: AppStore, name: string, now = Date.now()): void {
  const s = store.get();
  store.set({ trends: toggleSeries(s.trends, name, currentRows(s), s.format, now) });
}

/** Every row of every block, not only the selected tab's: a series follows its row wherever it is. */
function currentRows(s: UiState) {
  return buildRows(s.blocks, s.session.values, { format: s.format, oneBased: s.oneBased });
}

/** The legend's "×". */
export function removeTrend(store: AppStore, name: string): void {
  store.set((s) => ({ trends: removeSeries(s.trends, name) }));
}

export function setTrendWindow(store: AppStore, seconds: number): void {
  store.set({ trendWindow: seconds });
}

/** One point per series from the rows as they are now, then the window's pruning. */
export function sampleTrendsNow(store: AppStore, now = Date.now()): void {
  const s = store.get();
  if (s.trends.length === 0) return;
  store.set({ trends: sampleTrends(s.trends, currentRows(s), s.format, now, s.trendWindow) });
}

/**
 * Samples the trends each time the master session's poll count changes, so a series
 * gets one point per poll whichever way the poll was started. Returns the unsubscribe.
 */
export function watchTrendSampling(store: AppStore, clock: () => number = Date.now): () => void {
  return store.subscribe((s, prev) => {
    if (s.session.pollCount !== prev.session.pollCount) sampleTrendsNow(store, clock());
  });
}

/** The log panel's host notes an export in the log itself. */
export function logExported(store: AppStore, fileName: string): void {
  appendLog(store, 'info', exportLogMessage(fileName));
}
