// The register blocks' part of the window state: the list, the one chosen, and the
// block form's texts.
import { DEFAULT_BLOCKS, type BlockFields, type RegisterBlock } from './blocks';

/** The block form's texts, and which block it edits. */
export interface BlockEditor extends BlockFields {
  /** Position of the block being edited inline, or null while adding. */
  editing: number | null;
  /** While editing inline: the add form as it was, given back when the edit ends. */
  adding?: BlockFields | null;
}

export interface BlockState {
  blocks: readonly RegisterBlock[];
  blockEditor: BlockEditor;
  selectedBlock: number;
}

export const EMPTY_BLOCK_EDITOR: BlockEditor = {
  name: '',
  start: '',
  quantity: '',
  type: 'uint16',
  area: 'holding',
  order: 'session',
  unit: '',
  decimals: '',
  editing: null,
};

export const INITIAL_BLOCKS: BlockState = {
  blocks: DEFAULT_BLOCKS,
  blockEditor: EMPTY_BLOCK_EDITOR,
  selectedBlock: 0,
};

/** Selection that stays on an existing block when the list shrinks. */
export function clampSelectedBlock(selected: number, count: number): number {
  if (count === 0) return 0;
  return selected >= count ? count - 1 : selected;
}
