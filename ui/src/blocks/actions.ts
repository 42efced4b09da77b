// The block editor's state changes. Each is one store update.
import { appendLog } from '../log/log';
import type { AppStore } from '../shell/appState';
import { clampSelectedBlock, type BlockEditor } from './blockState';
import { displayAddress } from './addresses';
import { blockFromFields, isBitArea, normalBlock, type BlockFields, type RegisterBlock } from './blocks';
import { formatCount } from '../shared/count';
import type { BlocksCsvRead } from './blocksCsv';

export function setBlocks(store: AppStore, blocks: readonly RegisterBlock[]): void {
  store.set((s) => ({ blocks, selectedBlock: clampSelectedBlock(s.selectedBlock, blocks.length) }));
}

export function editBlockFields(store: AppStore, patch: Partial<BlockEditor>): void {
  store.set((s) => ({ blockEditor: { ...s.blockEditor, ...patch } }));
}

const clearedTexts = { name: '', start: '', quantity: '', decimals: '' };

/** The area list: a bit area makes the block a "bool" block, and leaving one a "uint16" block. */
export function chooseArea(store: AppStore, area: string): void {
  const { type } = store.get().blockEditor;
  const next = isBitArea(area) ? 'bool' : type === 'bool' ? 'uint16' : type;
  editBlockFields(store, { area, type: next });
}

export function addBlock(store: AppStore): void {
  const { blockEditor, blocks, addressing } = store.get();
  const block = blockFromFields(blockEditor, addressing);
  if (!block) return;
  setBlocks(store, [...blocks, block]);
  // The new block's tab is the one shown: the user sees what was added.
  store.set({ selectedBlock: blocks.length });
  editBlockFields(store, clearedTexts);
}

function addFormOf({ editing, adding, ...fields }: BlockEditor): BlockFields {
  return editing === null ? fields : adding ?? { ...fields, ...clearedTexts };
}

/** Ends an inline edit: the add form comes back as it was, not with the edited block's type, area, order and unit. */
function endEditing(store: AppStore): void {
  editBlockFields(store, { ...addFormOf(store.get().blockEditor), editing: null, adding: null });
}

export function startEditing(store: AppStore, index: number): void {
  const { blocks, addressing, blockEditor } = store.get();
  const block = blocks[index];
  if (!block) return;
  // The start as the page shows it, so that saving unchanged keeps the offset.
  editBlockFields(store, {
    name: block.name,
    start: displayAddress(block.address, block.area, addressing),
    quantity: String(block.quantity),
    type: block.type,
    area: block.area,
    order: block.wordOrder ?? 'session',
    unit: block.unitId === undefined || block.unitId === null ? '' : String(block.unitId),
    decimals: block.decimals === undefined ? '' : String(block.decimals),
    editing: index,
    adding: addFormOf(blockEditor),
  });
}

export function saveEditing(store: AppStore): void {
  const { blockEditor, blocks, addressing } = store.get();
  const index = blockEditor.editing;
  if (index === null) return;
  const block = blockFromFields(blockEditor, addressing);
  const old = blocks[index];
  if (!block || !old) return;
  // What the form does not show stays: the tags' names, units and descriptions, the scale.
  const kept = { ...(old.labels ? { labels: old.labels } : {}), ...(old.scale !== undefined ? { scale: old.scale } : {}) };
  setBlocks(
    store,
    blocks.map((b, i) => (i === index ? normalBlock({ ...kept, ...block }) : b)),
  );
  endEditing(store);
}

export function cancelEditing(store: AppStore): void {
  endEditing(store);
}

export function moveBlock(store: AppStore, index: number, by: -1 | 1): void {
  const blocks = [...store.get().blocks];
  const other = index + by;
  if (index < 0 || other < 0 || other >= blocks.length) return;
  [blocks[index], blocks[other]] = [blocks[other]!, blocks[index]!];
  setBlocks(store, blocks);
}

export function removeBlock(store: AppStore, index: number): void {
  const { blocks, blockEditor, selectedBlock } = store.get();
  setBlocks(
    store,
    blocks.filter((_, i) => i !== index),
  );
  // The tab shown stays on the same block, or on the neighbour that took the removed one's place.
  if (index < selectedBlock) store.set({ selectedBlock: selectedBlock - 1 });
  // Removing the block being edited, or one above it, must not leave the form on
  // another block's position.
  if (blockEditor.editing !== null) {
    if (blockEditor.editing === index) cancelEditing(store);
    else if (blockEditor.editing > index) editBlockFields(store, { editing: blockEditor.editing - 1 });
  }
}

/** Every block at once, after one question. */
export function removeAllBlocks(store: AppStore): void {
  if (store.get().blockEditor.editing !== null) cancelEditing(store);
  setBlocks(store, []);
}

/** A CSV import: all its blocks, or none and the line saying why. */
export function importBlocks(store: AppStore, read: BlocksCsvRead, fileName: string): void {
  if (!read.ok) {
    appendLog(store, 'error', `Cannot import ${fileName}: ${read.error}; nothing was changed`);
    return;
  }
  setBlocks(store, read.blocks);
  appendLog(store, 'info', `Imported ${formatCount(read.blocks.length)} blocks from CSV`);
}
