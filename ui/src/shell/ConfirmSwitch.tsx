// The question before a pick ends the live session: a yes switches, a no leaves the
// session, the form and the profile selector as they were.
import { ConfirmDialog } from '../shared/views/ConfirmDialog';
import type { SwitchQuestion } from './appState';
import { usePage } from './context';
import { switchDevice, switchQuestionText } from './switchDevice';

export function ConfirmSwitch({ question }: { question: SwitchQuestion }) {
  const page = usePage();
  return (
    <ConfirmDialog
      {...switchQuestionText(question)}
      onConfirm={() => void switchDevice(page, question)}
      onCancel={() => page.store.set({ confirm: null })}
    />
  );
}
