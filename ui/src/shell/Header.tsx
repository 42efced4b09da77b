import { store } from './page';

export function Header() {
  return (
    <header class="header" data-testid="header">
      <span class="title">Quorvik</span>
      <button class="icon-btn square" data-testid="about-open" title="About" onClick={() => store.set({ aboutOpen: true })}>
        i
      </button>
    </header>
  );
}
