// Every file the window stores from a download gets a log line saying where it went
// ("Saved to ~/Downloads/modbus-blocks (1).csv"), or why it failed.
import type { AppStore } from '../shell/appState';
import { FILE_SAVED_EVENT, type Listen } from '../wire';
import { appendLog } from './log';
import { isObject } from '../shared/loose';

export const savedToMessage = (shown: string) => `Saved to ${shown}`;

export function watchSavedFiles(store: AppStore, listen: Listen): void {
  listen(FILE_SAVED_EVENT, (payload) => {
    const p = isObject(payload) ? payload : {};
    if (typeof p.shown === 'string') appendLog(store, 'info', savedToMessage(p.shown));
    else if (typeof p.error === 'string') appendLog(store, 'error', p.error);
  });
}
