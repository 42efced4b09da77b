// What closing the window does. The window asks the page first (the window manager's
// close, and Ctrl+Q through the window): with changes not saved to the workspace file the
// work belongs to, the page asks Save / Discard / Cancel and closes the window itself
// once answered; otherwise the work is kept and the window closes at once.
import { appendLog } from '../log/log';
import { errorText } from '../shared/errorText';
import { settledWithin } from '../shared/timers';
import type { AppStore } from '../shell/appState';
import type { WindowControl } from '../wire';
import type { WorkspaceFiles } from './actions';
import type { KeepWork } from './keepWork';

export type CloseAnswer = 'close' | 'asking';
export type CloseChoice = 'save' | 'discard' | 'cancel';

export interface Closing {
  /** The window asks to close: "close" once the work is kept, "asking" while the question shows. */
  requested(): Promise<CloseAnswer>;
  answer(choice: CloseChoice): Promise<void>;
}

// The window closes anyway after a few seconds without an answer: a write that takes
// longer than this is left to finish or not.
export const KEEP_LIMIT_MS = 2000;

export function createClosing(store: AppStore, keep: KeepWork, workspace: WorkspaceFiles, window: WindowControl, limitMs = KEEP_LIMIT_MS): Closing {
  const closeNow = async () => {
    try {
      await window.close();
    } catch (e) {
      appendLog(store, 'error', errorText(e));
    }
  };
  return {
    async requested() {
      const s = store.get();
      if (s.closeQuestion) return 'asking';
      if (s.workspaceFile && s.workspaceChanged) {
        store.set({ closeQuestion: true });
        return 'asking';
      }
      await settledWithin(keep.flush(), limitMs);
      return 'close';
    },
    async answer(choice) {
      if (choice === 'cancel') {
        store.set({ closeQuestion: false });
        return;
      }
      if (choice === 'save') {
        // A failed save keeps the window, and the log says why.
        if (!(await workspace.saveCurrent())) {
          store.set({ closeQuestion: false });
          return;
        }
        await settledWithin(keep.flush(), limitMs);
      } else {
        await settledWithin(keep.discardChanges(), limitMs);
      }
      await closeNow();
    },
  };
}
