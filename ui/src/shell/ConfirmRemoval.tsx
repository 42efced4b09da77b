// The question before a block or a profile is removed, or before a profile saved or
// deleted here would replace what was done to it outside this window, and what a yes does.
import { removeAllBlocks, removeBlock } from '../blocks/actions';
import { formatCount } from '../shared/count';
import { conflictQuestion, type Question } from '../profiles/profileFiles';
import { ConfirmDialog } from '../shared/views/ConfirmDialog';
import type { RemovalQuestion } from './appState';
import { usePage } from './context';

function question(confirm: RemovalQuestion): Question {
  switch (confirm.kind) {
    case 'remove-block':
      return { title: 'Remove Block', message: `Remove the block "${confirm.name}"?`, confirmLabel: 'Remove' };
    case 'remove-all-blocks':
      return {
        title: 'Remove All Blocks',
        message: `Remove all ${formatCount(confirm.count)} blocks? Their tags stop being polled.`,
        confirmLabel: 'Remove All',
      };
    case 'delete-profile':
      return { title: 'Delete Profile', message: `Delete the profile "${confirm.name}"?`, confirmLabel: 'Delete' };
    case 'remove-device':
      return {
        title: 'Remove Device',
        message: `Remove the device "${confirm.name}"? Its session ends, and its blocks and pinned tags go with it.`,
        confirmLabel: 'Remove',
      };
    case 'profile-conflict':
      return conflictQuestion(confirm.name, confirm.conflict, confirm.action);
  }
}

export function ConfirmRemoval({ confirm }: { confirm: RemovalQuestion }) {
  const { store, profiles, devices } = usePage();
  const cancel = () => store.set({ confirm: null });
  const yes = () => {
    store.set({ confirm: null });
    if (confirm.kind === 'remove-block') removeBlock(store, confirm.index);
    else if (confirm.kind === 'remove-all-blocks') removeAllBlocks(store);
    else if (confirm.kind === 'delete-profile') void profiles.remove();
    else if (confirm.kind === 'remove-device') void devices.remove(confirm.device);
    else void profiles.overrule(confirm);
  };
  return <ConfirmDialog {...question(confirm)} onConfirm={yes} onCancel={cancel} />;
}
