import { WorkspaceButtons } from '../workspace/WorkspaceButtons';
import { usePage } from './context';

export function Header() {
  const { store } = usePage();
  return (
    <header class="header" data-testid="header">
      <span class="title">Quorvik</span>
      <WorkspaceButtons />
      <button class="icon-btn square" data-testid="about-open" title="About" onClick={() => store.set({ aboutOpen: true })}>
        i
      </button>
    </header>
  );
}
