// A question before something that cannot be taken back. The confirming button has the
// focus, so Enter confirms; Esc, Cancel and the backdrop leave everything as it was.
import { useEffect, useRef } from 'preact/hooks';
import { Modal } from './Modal';

export function ConfirmDialog(props: { title: string; message: string; confirmLabel: string; onConfirm: () => void; onCancel: () => void }) {
  const confirm = useRef<HTMLButtonElement>(null);
  useEffect(() => confirm.current?.focus(), []);
  return (
    <Modal onClose={props.onCancel} testId="confirm" class="confirm-dialog">
      <h2>{props.title}</h2>
      <p class="confirm-message" data-testid="confirm-message">
        {props.message}
      </p>
      <div class="pair">
        <button class="btn btn-outline" data-testid="confirm-cancel" onClick={props.onCancel}>
          Cancel
        </button>
        <button ref={confirm} class="btn btn-danger" data-testid="confirm-ok" onClick={props.onConfirm}>
          {props.confirmLabel}
        </button>
      </div>
    </Modal>
  );
}
