import { initialDevicesState, sliceOf } from '../devices/deviceState';
import { describe, expect, it } from 'vitest';
import { INITIAL_BLOCKS } from '../blocks/blockState';
import { initialLogState } from '../log/logState';
import { INITIAL_MASTER } from '../master/masterState';
import { INITIAL_PROFILES } from '../profiles/profileState';
import { INITIAL_MAP } from '../registerMap/mapState';
import { INITIAL_SCAN } from '../scan/scanState';
import { initialSimulatorState } from '../simulator/simState';
import { INITIAL_SLAVE } from '../slave/slaveState';
import { INITIAL_TABLE } from '../tags/tableState';
import { INITIAL_TREND } from '../trend/trendState';
import { INITIAL_WORKSPACE } from '../workspace/workspaceState';
import { createAppStore, initialShellState, initialState } from './appState';

describe('storage at start', () => {
  it('reads the templates once, an unreadable key as an empty list; profiles come from their files later', () => {
    const data: Record<string, string> = { 'quorvik-conn-profiles': '[{"name":"p"}]', 'quorvik-custom-templates': 'not json' };
    const store = createAppStore({ getItem: (k) => data[k] ?? null, setItem: () => {}, removeItem: () => {} }, 1024);
    expect(store.get().profiles).toEqual([]);
    expect(store.get().customTemplates).toEqual([]);
    expect(createAppStore(null, 767).get().narrow).toBe(true);
    expect(createAppStore(null, 768).get().narrow).toBe(false);
  });
});

describe('the state composed of the features’ slices', () => {
  // A field two slices both name would be the later one's alone, silently.
  it('gives every field to exactly one slice, and has no field outside them', () => {
    const slices: Record<string, object> = {
      shell: initialShellState(1024),
      log: initialLogState(),
      master: INITIAL_MASTER,
      table: INITIAL_TABLE,
      blocks: INITIAL_BLOCKS,
      trend: INITIAL_TREND,
      slave: INITIAL_SLAVE,
      simulator: initialSimulatorState(null),
      scan: INITIAL_SCAN,
      profiles: INITIAL_PROFILES,
      workspace: INITIAL_WORKSPACE,
      registerMap: INITIAL_MAP,
      stats: { stats: null },
      logger: { logger: null },
      devices: initialDevicesState(sliceOf(initialState(null, 1024))),
      functions: { functions: null },
    };
    const owner = new Map<string, string[]>();
    for (const [slice, fields] of Object.entries(slices))
      for (const key of Object.keys(fields)) owner.set(key, [...(owner.get(key) ?? []), slice]);
    expect([...owner].filter(([, by]) => by.length > 1)).toEqual([]);
    expect(Object.keys(initialState(null, 1024)).sort()).toEqual([...owner.keys()].sort());
  });

  it('gives each store rings of its own, which are changed in place', () => {
    const a = initialState(null, 1024);
    const b = initialState(null, 1024);
    expect(a.log).not.toBe(b.log);
    expect(a.traffic).not.toBe(b.traffic);
  });
});
