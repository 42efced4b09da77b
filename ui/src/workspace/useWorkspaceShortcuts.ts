// The workspace keys (./shortcuts) for as long as the page shows; none while the close
// question is open, which has its own keys.
import { useEffect } from 'preact/hooks';
import { appendLog } from '../log/log';
import { errorText } from '../shared/errorText';
import { usePage } from '../shell/context';
import { listenForShortcuts } from './shortcuts';

export function useWorkspaceShortcuts(): void {
  const { store, workspace, backEnd } = usePage();
  useEffect(
    () =>
      listenForShortcuts(window, (key) => {
        if (store.get().closeQuestion) return;
        if (key === 'save') void workspace.saveCurrent();
        else if (key === 'save-as') void workspace.save();
        else if (key === 'open') void workspace.open();
        else backEnd.window.quit().catch((e) => appendLog(store, 'error', errorText(e)));
      }),
    [],
  );
}
