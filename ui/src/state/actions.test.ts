import { describe, expect, it } from 'vitest';
import { DEFAULT_BLOCKS } from '../lib/blocks';
import {
  addBlock,
  cancelEditing,
  draggedSize,
  editBlockFields,
  importBlocks,
  moveBlock,
  removeBlock,
  removeTrend,
  saveEditing,
  setTrendWindow,
  setBlocks,
  startEditing,
  toggleTrend,
  watchTrendSampling,
} from './actions';
import { buildRows } from '../lib/rows';
import { createAppStore } from './appState';

const names = (store: ReturnType<typeof createAppStore>) => store.get().blocks.map((b) => b.name);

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
    expect(store.get().log).toEqual([]);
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

  it('follows the block being edited when one above it is removed', () => {
    const store = createAppStore(null, 1024);
    startEditing(store, 3);
    removeBlock(store, 0);
    expect(store.get().blockEditor.editing).toBe(2);
    removeBlock(store, 2);
    expect(store.get().blockEditor.editing).toBeNull();
  });

  it('replaces the list on import and logs; an import of nothing changes nothing', () => {
    const store = createAppStore(null, 1024);
    importBlocks(store, []);
    expect(store.get().blocks).toBe(DEFAULT_BLOCKS);
    importBlocks(store, [{ name: 'A', address: 1, quantity: 1, type: 'uint16', area: 'holding' }]);
    expect(names(store)).toEqual(['A']);
    expect(store.get().log.map((e) => e.message)).toEqual(['Imported 1 blocks from CSV']);
  });
});

describe('storage at start', () => {
  it('reads both keys once, an unreadable one as an empty list', () => {
    const data: Record<string, string> = { 'quorvik-conn-profiles': '[{"name":"p"}]', 'quorvik-custom-templates': 'not json' };
    const store = createAppStore({ getItem: (k) => data[k] ?? null, setItem: () => {} }, 1024);
    expect(store.get().profiles.map((p) => p.name)).toEqual(['p']);
    expect(store.get().customTemplates).toEqual([]);
    expect(createAppStore(null, 767).get().narrow).toBe(true);
    expect(createAppStore(null, 768).get().narrow).toBe(false);
  });
});

describe('trend store wiring', () => {
  // The first default block's first row; its name is what the table shows.
  const setup = () => {
    const store = createAppStore(null, 1024);
    let now = 1_000_000;
    const stop = watchTrendSampling(store, () => now);
    const poll = (values: unknown[]) =>
      store.set((s) => ({ session: { ...s.session, values, pollCount: s.session.pollCount + 1 } }));
    return { store, poll, stop, tick: (ms: number) => (now += ms), now: () => now };
  };

  it('takes one point per poll-count change from the row the series follows', () => {
    const { store, poll, tick, now } = setup();
    const name = firstRowName(store);
    toggleTrend(store, name, now());
    tick(1000);
    poll([42]);
    tick(1000);
    poll([43]);
    expect(store.get().trends[0]!.points.map((p) => p.v)).toEqual([0, 42, 43]);
    // A change elsewhere in the state is no poll.
    store.set({ leftWidth: 300 });
    expect(store.get().trends[0]!.points).toHaveLength(3);
  });

  it('prunes by the window at the next sample, and a wider window brings nothing back', () => {
    const { store, poll, tick, now } = setup();
    toggleTrend(store, firstRowName(store), now());
    setTrendWindow(store, 30);
    tick(36_000);
    poll([1]);
    expect(store.get().trends[0]!.points.map((p) => p.v)).toEqual([1]);
    setTrendWindow(store, 300);
    tick(1000);
    poll([2]);
    expect(store.get().trends[0]!.points.map((p) => p.v)).toEqual([1, 2]);
  });

  it('samples the number itself in hex, and stops after unsubscribing', () => {
    const { store, poll, stop, now } = setup();
    store.set({ format: 'hex' });
    toggleTrend(store, firstRowName(store), now());
    poll([230]);
    expect(store.get().trends[0]!.points.at(-1)!.v).toBe(230);
    stop();
    poll([231]);
    expect(store.get().trends[0]!.points).toHaveLength(2);
    removeTrend(store, firstRowName(store));
    expect(store.get().trends).toEqual([]);
  });
});

function firstRowName(store: ReturnType<typeof createAppStore>): string {
  const s = store.get();
  return buildRows(s.blocks, [], { format: s.format, oneBased: s.oneBased })[0]!.name;
}
