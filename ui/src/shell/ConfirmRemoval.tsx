// The question before a block or a profile is removed, and what a yes does.
import { removeBlock } from '../blocks/actions';
import { ConfirmDialog } from '../shared/views/ConfirmDialog';
import type { RemovalQuestion } from './appState';
import { usePage } from './context';

export function ConfirmRemoval({ confirm }: { confirm: RemovalQuestion }) {
  const { store, profiles } = usePage();
  const cancel = () => store.set({ confirm: null });
  const block = confirm.kind === 'remove-block';
  const yes = () => {
    store.set({ confirm: null });
    if (confirm.kind === 'remove-block') removeBlock(store, confirm.index);
    else profiles.remove();
  };
  return (
    <ConfirmDialog
      title={block ? 'Remove Block' : 'Delete Profile'}
      message={block ? `Remove the block "${confirm.name}"?` : `Delete the profile "${confirm.name}"?`}
      confirmLabel={block ? 'Remove' : 'Delete'}
      onConfirm={yes}
      onCancel={cancel}
    />
  );
}
