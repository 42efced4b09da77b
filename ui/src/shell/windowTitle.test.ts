import { describe, expect, it } from 'vitest';
import type { LiveDevice } from '../master/liveDevice';
import { createAppStore, type UiState } from './appState';
import { INITIAL_SESSION, setSession } from '../master/masterState';
import type { WorkspaceFileRef } from '../workspace/workspaceState';
import { followWindowTitle, windowTitle } from './windowTitle';

const file: WorkspaceFileRef = { path: '/home/ann/plant/meter.json', name: 'meter.json' };
const tcp: LiveDevice = { transport: 'tcp', host: '127.0.0.1', port: 16021, unitId: 1 };
const rtu: LiveDevice = { transport: 'rtu', line: '/dev/ttyUSB0', unitId: 3 };

const state = (workspaceFile: WorkspaceFileRef | null, workspaceChanged: boolean, device: LiveDevice | null) =>
  ({ workspaceFile, workspaceChanged, session: { ...INITIAL_SESSION, device } }) as Pick<UiState, 'workspaceFile' | 'workspaceChanged' | 'session'>;

describe('the window title', () => {
  it.each([
    ['nothing open', state(null, false, null), 'Quorvik'],
    ['a workspace', state(file, false, null), 'Quorvik — meter.json'],
    ['a changed workspace', state(file, true, null), 'Quorvik — meter.json*'],
    ['a TCP session', state(null, false, tcp), 'Quorvik — 127.0.0.1:16021 unit 1'],
    ['a workspace and a TCP session', state(file, false, tcp), 'Quorvik — meter.json — 127.0.0.1:16021 unit 1'],
    ['a changed workspace and an RTU session', state(file, true, rtu), 'Quorvik — meter.json* — /dev/ttyUSB0 unit 3'],
    // "changed" alone names no file
    ['changes without a file', state(null, true, null), 'Quorvik'],
  ])('%s', (_, s, title) => {
    expect(windowTitle(s)).toBe(title);
    expect(title.includes(' \u2014 ') || title === 'Quorvik').toBe(true);
  });

  it('is set on the document as the state changes, and only when it changes', () => {
    const store = createAppStore(null, 1024);
    const writes: string[] = [];
    let title = '';
    const doc = {
      get title() {
        return title;
      },
      set title(t: string) {
        writes.push(t);
        title = t;
      },
    };
    const stop = followWindowTitle(store, doc);
    setSession(store, { device: tcp, connecting: true });
    setSession(store, { connected: true, connecting: false, pollCount: 1 });
    store.set({ workspaceFile: file });
    setSession(store, { device: null, connected: false });
    stop();
    store.set({ workspaceChanged: true });
    expect(writes).toEqual(['Quorvik', 'Quorvik — 127.0.0.1:16021 unit 1', 'Quorvik — meter.json — 127.0.0.1:16021 unit 1', 'Quorvik — meter.json']);
  });
});
