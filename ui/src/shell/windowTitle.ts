// The window's title: the program, the workspace file the work belongs to (a "*" after
// its name when the work changed since), and the device the master session is on.
import { deviceText } from '../master/liveDevice';
import type { AppStore, UiState } from './appState';

export const APP_TITLE = 'Quorvik';
const SEPARATOR = ' \u2014 ';

export function windowTitle(
  s: Pick<UiState, 'workspaceFile' | 'workspaceChanged' | 'session'> & Partial<Pick<UiState, 'devices' | 'deviceOrder' | 'selectedDevice'>>,
): string {
  const parts = [APP_TITLE];
  if (s.workspaceFile) parts.push(s.workspaceFile.name + (s.workspaceChanged ? '*' : ''));
  // With several devices, the selected one's name tells the windows' work apart.
  const named = s.deviceOrder && s.deviceOrder.length > 1 ? s.devices?.[s.selectedDevice ?? '']?.name : undefined;
  if (named) parts.push(named);
  if (s.session.device) parts.push(deviceText(s.session.device));
  return parts.join(SEPARATOR);
}

/** Keeps the document's title, which the window follows, in step with the state. */
export function followWindowTitle(store: AppStore, doc: { title: string }): () => void {
  const apply = (s: UiState) => {
    const title = windowTitle(s);
    if (doc.title !== title) doc.title = title;
  };
  apply(store.get());
  return store.subscribe(apply);
}
