// Workspace files as a wrong, damaged or hand-edited file might have them: thousands of
// mutations of a version 1, 2 and 3 file, of their text and of their JSON members. The
// reader never throws and never takes long: it opens a workspace or refuses with a
// reason, and what it opens saves as a file that opens to the same workspace.
import { describe, expect, it } from 'vitest';
import { createAppStore } from '../shell/appState';
import { mutateJson, mutateText, seededRandom } from '../shared/testing/mutatedInputs';
import version2File from './testing/version2-workspace.json?raw';
import { readWorkspace, workspaceText, WORKSPACE_VERSION } from './workspace';

const defaults = () => {
  const s = createAppStore(null, 1024).get();
  return { tcp: s.tcpForm, rtu: s.masterSerial, slaveSettings: s.slaveSettings, slaveSerial: s.slaveSerial, tickMs: s.sim.tickMs };
};

const version3 = JSON.stringify({
  ...JSON.parse(version2File),
  version: 3,
  blocks: [
    { name: 'Flow', address: 100, quantity: 4, type: 'float64', area: 'input', wordOrder: 'little', unitId: 3, labels: [{}, { name: 'B', unit: 'l/s' }], scale: 0.5, decimals: 2 },
    { name: 'Run', address: 0, quantity: 8, type: 'bool', area: 'coil' },
  ],
  display: { format: 'bin', addressing: 'prefix', grouping: true },
  customTemplates: [
    { id: 'custom-1700000000000', manufacturer: 'Custom', model: 'Pump', description: '', base_address: 100,
      registers: [{ name: 'Flow', unit: 'm3/h', description: '', initial: 12.5, min: 0, max: 80, drift: 1, is_counter: false, counter_rate: 0 }] },
  ],
});
const version1 = JSON.stringify({ kind: 'quorvik-workspace', version: 1, blocks: [{ name: 'A', address: 40001, quantity: 2, type: 'int32', area: 'holding' }] });
const SEEDS = [version3, version2File, version1];
const RUNS = 8000;

function checkRead(text: string, d: ReturnType<typeof defaults>) {
  const read = readWorkspace(text, d);
  if (!read.ok) {
    expect(typeof read.error).toBe('string');
    expect(read.error).not.toBe('');
    return;
  }
  expect(read.workspace.version).toBe(WORKSPACE_VERSION);
  const saved = workspaceText(read.workspace);
  const again = readWorkspace(saved, d);
  expect(again).toEqual({ ok: true, workspace: read.workspace });
}

describe('workspace files under mutated input', () => {
  it(`opens or refuses ${RUNS} mutated files without throwing, each in little time`, () => {
    const d = defaults();
    const random = seededRandom(0x3a17);
    const docs = SEEDS.map((s) => JSON.parse(s) as unknown);
    let slowest = 0;
    let opened = 0;
    const started = performance.now();
    for (let i = 0; i < RUNS; i++) {
      // Half the inputs change members of the parsed file (they pass the JSON reader and
      // test the checks), half change its text.
      let text: string;
      if (i % 2 === 0) {
        let doc = docs[i % docs.length];
        for (let round = 1 + (i % 4); round > 0; round--) doc = mutateJson(random, doc);
        text = JSON.stringify(doc);
      } else {
        text = mutateText(random, SEEDS[i % SEEDS.length]!, SEEDS);
      }
      const t0 = performance.now();
      try {
        checkRead(text, d);
      } catch (e) {
        throw new Error(`input ${i} ${JSON.stringify(text)}: ${(e as Error).message}`);
      }
      if (readWorkspace(text, d).ok) opened++;
      slowest = Math.max(slowest, performance.now() - t0);
    }
    // Most mutations are refused; enough open that the round trip is tested.
    expect(opened).toBeGreaterThan(RUNS / 20);
    expect(slowest).toBeLessThan(250);
    expect(performance.now() - started).toBeLessThan(20_000);
  });
});
