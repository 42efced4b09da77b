// The header's "Save workspace…" and "Open workspace…".
import { usePage } from '../shell/context';

export function WorkspaceButtons() {
  const { workspace } = usePage();
  return (
    <span class="workspace-buttons">
      <button class="header-btn" data-testid="workspace-save" onClick={() => void workspace.save()}>
        Save workspace…
      </button>
      <button class="header-btn" data-testid="workspace-open" onClick={() => void workspace.open()}>
        Open workspace…
      </button>
    </span>
  );
}
