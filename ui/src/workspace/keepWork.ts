// Keeps the work between starts: at start the kept work is read back and applied as an
// opened workspace is; after that every change of what a workspace holds is written
// (through state_save, a moment later) together with the workspace file it belongs to,
// and the page's "changed" flag follows the work against that file's content.
import { deviceWorkParts } from '../devices/deviceWorkspace';
import { appendLog } from '../log/log';
import { errorText } from '../shared/errorText';
import type { TextStore } from '../shared/storage';
import { initialState, type AppStore, type UiState } from '../shell/appState';
import type { WorkspaceFileRef } from './workspaceState';
import type { Invoke } from '../wire';
import { applyWorkspace, workspaceDefaults, workspaceOf } from './actions';
import { browserDelay, createAutosave, type Autosave, type Delay } from './autosave';
import { keptWorkText, readKeptWork, type KeptWork } from './keptWork';
import { workspaceText, type Workspace } from './workspace';

export interface KeepWork {
  /** Reads the kept work back and starts keeping changes; once, at start. */
  restore(): Promise<void>;
  /** Writes a change still waiting; resolves when the writes have ended. */
  flush(): Promise<void>;
  /** The work now is this file's content, just opened or saved. */
  belongsTo(file: WorkspaceFileRef, content: Workspace): void;
  /**
   * Keeps the workspace file's own content instead of the changes, and stops keeping
   * changes: the close question's Discard, before the window closes.
   */
  discardChanges(): Promise<void>;
}

export const restoredMessage = (file: WorkspaceFileRef | null, changed: boolean) =>
  `Restored the work of the last session${file ? ` (${file.name}${changed ? ', with changes not saved to it' : ''})` : ''}`;

// What a workspace holds: a change of any of these may change the kept text.
const workParts = (s: UiState): readonly unknown[] => [
  s.masterTransport, s.tcpForm, s.masterSerial, s.wordOrder, s.blocks, s.format, s.addressing, s.grouping, s.slaveTransport,
  s.slaveSettings, s.slaveSerial, s.sim.template, s.sim.tickMs, s.customTemplates, s.workspaceFile, s.workspaceChanged,
  ...deviceWorkParts(s),
];

export function keepWork(store: AppStore, invoke: Invoke, storage: TextStore | null, delay: Delay = browserDelay): KeepWork {
  let saved: Workspace | null = null;
  let savedText: string | null = null;
  let autosave: Autosave | null = null;
  let failure: string | null = null;
  // Set when a kept file that could not be read could not be set aside either: writing
  // over it would lose it.
  let mustNotWrite = false;
  let last: readonly unknown[] | null = null;

  const write = async (text: string) => {
    try {
      await invoke('state_save', { text });
      if (failure !== null) appendLog(store, 'info', 'Keeping the work again');
      failure = null;
    } catch (e) {
      const t = errorText(e);
      if (t !== failure) appendLog(store, 'error', `Could not keep the work: ${t}`);
      failure = t;
      throw e;
    }
  };

  const kept = (s: UiState): KeptWork => ({ workspace: workspaceOf(s), file: s.workspaceFile, changed: s.workspaceChanged, saved });

  const onChange = (s: UiState) => {
    const parts = workParts(s);
    if (last !== null && parts.every((p, i) => Object.is(p, last![i]))) return;
    last = parts;
    const changed = s.workspaceFile !== null && savedText !== null && workspaceText(workspaceOf(s)) !== savedText;
    // The store's next update comes back here with the flag set.
    if (changed !== s.workspaceChanged) store.set({ workspaceChanged: changed });
    else autosave?.changed(keptWorkText(kept(s)));
  };

  const setAside = async (): Promise<string> => {
    try {
      const aside = (await invoke('state_set_aside', {})) as { path?: string } | null;
      return aside?.path ? `; the file is kept as ${aside.path}` : '';
    } catch (e) {
      mustNotWrite = true;
      return `; it could not be set aside (${errorText(e)}), so the work of this session is not kept`;
    }
  };

  const startKeeping = (written: string | null) => {
    if (mustNotWrite) return;
    autosave = createAutosave(write, written, delay);
    store.subscribe((s) => onChange(s));
    onChange(store.get());
  };

  async function readKept(): Promise<KeptWork | null> {
    let text: unknown;
    try {
      text = await invoke('state_load', {});
    } catch (e) {
      const kept = await setAside();
      appendLog(store, 'error', `Could not read the work kept from the last session: ${errorText(e)}; starting with defaults${kept}`);
      return null;
    }
    if (text === null) return null;
    const read = typeof text === 'string' ? readKeptWork(text, workspaceDefaults()) : { ok: false as const, error: 'it is not text' };
    if (read.ok) return read.kept;
    const kept = await setAside();
    appendLog(store, 'error', `The work kept from the last session could not be read: ${read.error}; starting with defaults${kept}`);
    return null;
  }

  return {
    async restore() {
      const found = await readKept();
      if (found) {
        // The template library is a chunk of its own, loaded after the first paint: only a
        // kept template waits for it.
        const findTemplate = found.workspace.slave.template === null ? () => undefined : (await import('../simulator/builtInTemplates')).findTemplate;
        applyWorkspace(store, found.workspace, storage, findTemplate);
        saved = found.file ? (found.saved ?? workspaceOf(store.get())) : null;
        savedText = saved ? workspaceText(saved) : null;
        store.set({ workspaceFile: found.file, workspaceChanged: found.changed });
        appendLog(store, 'info', restoredMessage(found.file, found.changed));
        startKeeping(keptWorkText(kept(store.get())));
        return;
      }
      startKeeping(keptWorkText(kept(initialState(null, 1024))));
    },
    flush: () => autosave?.flush() ?? Promise.resolve(),
    belongsTo(file, content) {
      saved = content;
      savedText = workspaceText(content);
      last = null;
      store.set({ workspaceFile: file, workspaceChanged: false });
    },
    async discardChanges() {
      const file = store.get().workspaceFile;
      const keeping = autosave;
      autosave = null;
      if (!keeping || !saved || !file) return;
      keeping.changed(keptWorkText({ workspace: saved, file, changed: false, saved: null }));
      await keeping.flush();
    },
  };
}
