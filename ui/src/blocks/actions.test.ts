import { describe, expect, it } from 'vitest';
import { createAppStore } from '../shell/appState';
import { addBlock, cancelEditing, chooseArea, editBlockFields, importBlocks, moveBlock, removeAllBlocks, removeBlock, saveEditing, setBlocks, startEditing } from './actions';
import { DEFAULT_BLOCKS } from './blocks';

const names = (store: ReturnType<typeof createAppStore>) => store.get().blocks.map((b) => b.name);

describe('block editor', () => {
  it('adds a block, empties the texts and keeps type and area; refuses bad fields silently', () => {
    const store = createAppStore(null, 1024);
    editBlockFields(store, { name: 'Flow', start: '', quantity: '2', type: 'int32', area: 'input' });
    addBlock(store);
    expect(store.get().blocks.at(-1)).toEqual({ name: 'Flow', address: 0, quantity: 2, type: 'int32', area: 'input' });
    expect(store.get().blockEditor).toMatchObject({ name: '', start: '', quantity: '', type: 'int32', area: 'input' });
    editBlockFields(store, { name: 'Bad', start: 'abc', quantity: '1' });
    addBlock(store);
    expect(store.get().blocks).toHaveLength(7);
    expect(store.get().log.entries()).toEqual([]);
  });

  it('makes a coil or discrete block a bool block, and a register block again of uint16', () => {
    const store = createAppStore(null, 1024);
    editBlockFields(store, { type: 'float32' });
    chooseArea(store, 'coil');
    expect(store.get().blockEditor).toMatchObject({ type: 'bool', area: 'coil' });
    chooseArea(store, 'discrete');
    expect(store.get().blockEditor.type).toBe('bool');
    chooseArea(store, 'input');
    expect(store.get().blockEditor).toMatchObject({ type: 'uint16', area: 'input' });
    editBlockFields(store, { type: 'int64' });
    chooseArea(store, 'holding');
    expect(store.get().blockEditor.type).toBe('int64');
  });

  it('edits the start in the numbering shown, so that saving unchanged keeps offset, order and unit', () => {
    const store = createAppStore(null, 1024);
    setBlocks(store, [{ name: 'Inv', address: 30768, quantity: 1, type: 'int64', area: 'input', wordOrder: 'little', unitId: 3 }]);
    store.set({ addressing: 'prefix' as const });
    startEditing(store, 0);
    expect(store.get().blockEditor).toMatchObject({ start: '330769', order: 'little', unit: '3' });
    saveEditing(store);
    expect(store.get().blocks[0]).toEqual({ name: 'Inv', address: 30768, quantity: 1, type: 'int64', area: 'input', wordOrder: 'little', unitId: 3 });
  });

  it('edits in place, and cancel leaves the block as it was', () => {
    const store = createAppStore(null, 1024);
    startEditing(store, 1);
    expect(store.get().blockEditor).toMatchObject({ name: 'Current', start: '3005', quantity: '3', type: 'float32', editing: 1 });
    editBlockFields(store, { quantity: '0' });
    saveEditing(store);
    expect(store.get().blockEditor.editing).toBe(1); // a failed check changes nothing
    editBlockFields(store, { name: 'Amps', quantity: '5' });
    saveEditing(store);
    expect(store.get().blocks[1]).toEqual({ name: 'Amps', address: 3005, quantity: 5, type: 'float32', area: 'holding' });
    expect(store.get().blockEditor).toMatchObject({ name: '', editing: null });
    startEditing(store, 0);
    editBlockFields(store, { name: 'Changed' });
    cancelEditing(store);
    expect(store.get().blocks[0]!.name).toBe('Voltage');
  });

  it('gives the add form back as it was when an inline edit ends, saved or cancelled', () => {
    const store = createAppStore(null, 1024);
    setBlocks(store, [{ name: 'Meter', address: 40001, quantity: 1, type: 'float32', area: 'input', wordOrder: 'little', unitId: 7 }]);
    editBlockFields(store, { name: 'Flow', start: '12', type: 'int32' });
    const adding = { ...store.get().blockEditor };
    for (const end of [saveEditing, cancelEditing]) {
      startEditing(store, 0);
      startEditing(store, 0); // a second start keeps the add form of the first
      editBlockFields(store, { quantity: '2' });
      end(store);
      expect(store.get().blockEditor).toMatchObject({ ...adding, editing: null });
    }
  });

  it('moves within the ends only and removes at once, keeping a valid tab selection', () => {
    const store = createAppStore(null, 1024);
    moveBlock(store, 0, -1);
    moveBlock(store, 5, 1);
    expect(names(store)).toEqual(DEFAULT_BLOCKS.map((b) => b.name));
    moveBlock(store, 0, 1);
    expect(names(store).slice(0, 2)).toEqual(['Current', 'Voltage']);
    store.set({ selectedBlock: 5 });
    removeBlock(store, 5);
    expect(store.get().selectedBlock).toBe(4);
    setBlocks(store, []);
    expect(store.get().selectedBlock).toBe(0);
  });

  it('keeps the shown tab on its block, or the neighbour in its place, and shows a new block', () => {
    const store = createAppStore(null, 1024);
    const cases: [selected: number, removed: number, shownName: string][] = [
      [3, 0, DEFAULT_BLOCKS[3]!.name], // a block before it: the same block stays shown
      [3, 3, DEFAULT_BLOCKS[4]!.name], // the shown one: the next takes its place
      [3, 5, DEFAULT_BLOCKS[3]!.name], // a block after it: nothing moves
    ];
    for (const [selected, removed, shownName] of cases) {
      setBlocks(store, DEFAULT_BLOCKS);
      store.set({ selectedBlock: selected });
      removeBlock(store, removed);
      expect(store.get().blocks[store.get().selectedBlock]!.name).toBe(shownName);
    }
    editBlockFields(store, { name: 'Added', start: '9', quantity: '1' });
    addBlock(store);
    expect(store.get().blocks[store.get().selectedBlock]!.name).toBe('Added');
    startEditing(store, 1);
    removeAllBlocks(store);
    expect(store.get()).toMatchObject({ blocks: [], selectedBlock: 0, blockEditor: { editing: null } });
  });

  it('follows the block being edited when one above it is removed', () => {
    const store = createAppStore(null, 1024);
    startEditing(store, 3);
    removeBlock(store, 0);
    expect(store.get().blockEditor.editing).toBe(2);
    removeBlock(store, 2);
    expect(store.get().blockEditor.editing).toBeNull();
  });

  it('replaces the list on import and logs; a refused file changes nothing and says why', () => {
    const store = createAppStore(null, 1024);
    importBlocks(store, { ok: false, error: 'Line 3: quantity 70000 is above 65536' }, 'b.csv');
    expect(store.get().blocks).toBe(DEFAULT_BLOCKS);
    importBlocks(store, { ok: true, blocks: [{ name: 'A', address: 1, quantity: 1, type: 'uint16', area: 'holding' }] }, 'a.csv');
    expect(names(store)).toEqual(['A']);
    expect(store.get().log.entries().map((e) => `${e.direction} ${e.message}`)).toEqual([
      'error Cannot import b.csv: Line 3: quantity 70000 is above 65536; nothing was changed',
      'info Imported 1 blocks from CSV',
    ]);
  });
});
