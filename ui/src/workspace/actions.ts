// "Save workspace…", "Open workspace…" and Ctrl+S on the store: the file goes through
// the window's chooser (Ctrl+S writes the file the work belongs to again, asking nothing);
// an opened file is applied whole or not at all.
import { cancelEditing, setBlocks } from '../blocks/actions';
import { storedBlock } from '../blocks/blocks';
import { anyDeviceLive, devicesFromWorkspace, workspaceDevices } from '../devices/deviceWorkspace';
import { appendLog } from '../log/log';
import { savedToMessage } from '../log/savedFiles';
import { RTU_DEFAULTS, TCP_DEFAULTS } from '../profiles/profileCompare';
import { errorText } from '../shared/errorText';
import type { TextStore } from '../shared/storage';
import { initialState, type AppStore, type UiState } from '../shell/appState';
import type { Parity } from '../shared/serialLine';
import { DEFAULT_SIM_TICK_MS, writeCustomTemplates } from '../simulator/deviceTemplates';
import type { Files, SimDeviceProfile } from '../wire';
import type { KeepWork } from './keepWork';
import {
  openedMessage,
  readWorkspace,
  refusedMessage,
  WORKSPACE_FILE_NAME,
  WORKSPACE_KIND,
  WORKSPACE_VERSION,
  workspaceText,
  type Workspace,
  type WorkspaceDefaults,
} from './workspace';

type TemplateFinder = (id: string, custom: readonly SimDeviceProfile[]) => SimDeviceProfile | undefined;

export interface WorkspaceFiles {
  /** Asks for a file and saves the work to it; true once saved. */
  save(): Promise<boolean>;
  /** Saves to the file the work belongs to, or asks for one when there is none; true once saved. */
  saveCurrent(): Promise<boolean>;
  open(): Promise<void>;
}

export const BUSY_MESSAGE = 'Disconnect the master and stop the slave before opening a workspace';

export function workspaceOf(s: UiState): Workspace {
  const { port, baudRate, dataBits, stopBits, parity } = s.slaveSerial;
  return {
    kind: WORKSPACE_KIND,
    version: WORKSPACE_VERSION,
    connection: {
      transport: s.masterTransport,
      tcp: { ...s.tcpForm },
      rtu: { ...s.masterSerial },
      wordOrder: s.wordOrder,
    },
    blocks: s.blocks.map(storedBlock),
    ...workspaceDevices(s),
    display: { format: s.format, addressing: s.addressing, grouping: s.grouping },
    slave: {
      transport: s.slaveTransport,
      settings: { ...s.slaveSettings },
      serial: { port, baudRate, dataBits, stopBits, parity },
      template: s.sim.template?.id ?? null,
      tickMs: s.sim.tickMs,
    },
    customTemplates: [...s.customTemplates],
  };
}

export function workspaceDefaults(): WorkspaceDefaults {
  const start = initialState(null, 1024);
  return { tcp: TCP_DEFAULTS, rtu: RTU_DEFAULTS, slaveSettings: start.slaveSettings, slaveSerial: start.slaveSerial, tickMs: DEFAULT_SIM_TICK_MS };
}

/** Custom templates of the file replace stored ones of the same id; the others stay. */
function mergedTemplates(s: UiState, w: Workspace) {
  const ids = new Set(w.customTemplates.map((t) => t.id));
  return [...s.customTemplates.filter((t) => !ids.has(t.id)), ...w.customTemplates];
}

/** Applies an opened workspace; findTemplate comes from the template library, which loads after the first paint. */
export function applyWorkspace(store: AppStore, w: Workspace, storage: TextStore | null, findTemplate: TemplateFinder): void {
  if (store.get().blockEditor.editing !== null) cancelEditing(store);
  const customTemplates = mergedTemplates(store.get(), w);
  if (storage) writeCustomTemplates(storage, customTemplates);
  const template = w.slave.template === null ? null : findTemplate(w.slave.template, customTemplates) ?? null;
  store.set((s) => ({
    // The selected device's fields are the top level's, set below from the workspace's.
    ...devicesFromWorkspace(s, w),
    masterTransport: w.connection.transport,
    tcpForm: { ...w.connection.tcp },
    tcpFormVersion: s.tcpFormVersion + 1,
    masterSerial: { ...w.connection.rtu, parity: w.connection.rtu.parity as Parity },
    wordOrder: w.connection.wordOrder,
    format: w.display.format,
    addressing: w.display.addressing,
    grouping: w.display.grouping,
    slaveTransport: w.slave.transport,
    slaveSettings: { ...w.slave.settings },
    slaveSerial: { ...w.slave.serial, parity: w.slave.serial.parity as Parity },
    customTemplates,
    sim: { ...s.sim, template, tickMs: w.slave.tickMs, liveValues: [], locked: [] },
    activeProfile: null,
  }));
  setBlocks(store, w.blocks);
}

/** The name the title, the log and the close question give a workspace file. */
export const fileName = (path: string) => path.slice(path.lastIndexOf('/') + 1) || path;

export function createWorkspace(store: AppStore, files: Files, storage: TextStore | null, keep: KeepWork | null = null): WorkspaceFiles {
  const saveWith = async (write: (text: string) => Promise<{ path: string; shown: string } | null>) => {
    const content = workspaceOf(store.get());
    try {
      const saved = await write(workspaceText(content));
      if (!saved) return false;
      keep?.belongsTo({ path: saved.path, name: fileName(saved.path) }, content);
      appendLog(store, 'info', savedToMessage(saved.shown));
      return true;
    } catch (e) {
      appendLog(store, 'error', errorText(e));
      return false;
    }
  };
  const saveAs = () => saveWith((text) => files.save('Save workspace', store.get().workspaceFile?.name ?? WORKSPACE_FILE_NAME, text));
  return {
    save: saveAs,
    saveCurrent() {
      const file = store.get().workspaceFile;
      return file ? saveWith((text) => files.saveTo(file.path, text)) : saveAs();
    },
    async open() {
      const s = store.get();
      if (anyDeviceLive(s) || s.slaveRunning) {
        appendLog(store, 'error', BUSY_MESSAGE);
        return;
      }
      let file;
      try {
        file = await files.open('Open workspace');
      } catch (e) {
        appendLog(store, 'error', errorText(e));
        return;
      }
      if (!file) return;
      const read = readWorkspace(file.text, workspaceDefaults());
      if (!read.ok) {
        appendLog(store, 'error', refusedMessage(file.shown, read.error));
        return;
      }
      const { findTemplate } = await import('../simulator/builtInTemplates');
      applyWorkspace(store, read.workspace, storage, findTemplate);
      keep?.belongsTo({ path: file.path, name: fileName(file.path) }, workspaceOf(store.get()));
      appendLog(store, 'info', openedMessage(file.shown));
    },
  };
}
