// "Save changes to {name}?" before the window closes. Save has the focus, so Enter
// saves; Esc, Cancel and the backdrop keep the window open.
import { useEffect, useRef, useState } from 'preact/hooks';
import { usePage, useUi } from '../shell/context';
import { Modal } from '../shared/views/Modal';
import type { CloseChoice } from './closing';

export function CloseQuestion() {
  const { closing } = usePage();
  const name = useUi((s) => s.workspaceFile?.name ?? '');
  const [busy, setBusy] = useState(false);
  const save = useRef<HTMLButtonElement>(null);
  useEffect(() => save.current?.focus(), []);
  const choose = (choice: CloseChoice) => {
    if (busy) return;
    if (choice !== 'cancel') setBusy(true);
    void closing.answer(choice).finally(() => setBusy(false));
  };
  return (
    <Modal onClose={() => choose('cancel')} testId="close-question" class="confirm-dialog">
      <h2>Close Quorvik</h2>
      <p class="confirm-message" data-testid="close-question-message">
        Save changes to {name}?
      </p>
      <p class="confirm-message muted">Your changes to the workspace file are lost if you don't save them.</p>
      <div class="pair">
        <button class="btn btn-outline" data-testid="close-question-cancel" disabled={busy} onClick={() => choose('cancel')}>
          Cancel
        </button>
        <button class="btn btn-danger-outline" data-testid="close-question-discard" disabled={busy} onClick={() => choose('discard')}>
          Discard
        </button>
        <button ref={save} class="btn" data-testid="close-question-save" disabled={busy} onClick={() => choose('save')}>
          Save
        </button>
      </div>
    </Modal>
  );
}
