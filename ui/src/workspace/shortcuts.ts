// The window's keys for the work: Ctrl+S saves to the workspace file (asking for one the
// first time), Ctrl+Shift+S asks for another, Ctrl+O opens one, Ctrl+Q closes the window
// as its close button does (so with the same question first).
export type Shortcut = 'save' | 'save-as' | 'open' | 'quit';

export function shortcutOf(e: Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'>): Shortcut | null {
  if (!(e.ctrlKey || e.metaKey) || e.altKey) return null;
  const key = e.key.toLowerCase();
  if (key === 's') return e.shiftKey ? 'save-as' : 'save';
  if (e.shiftKey) return null;
  if (key === 'o') return 'open';
  if (key === 'q') return 'quit';
  return null;
}

/** Listens on the window before any field does; gives the function that stops listening. */
export function listenForShortcuts(target: Pick<Window, 'addEventListener' | 'removeEventListener'>, act: (s: Shortcut) => void): () => void {
  const onKey = (e: KeyboardEvent) => {
    const s = shortcutOf(e);
    if (!s) return;
    e.preventDefault();
    if (!e.repeat) act(s);
  };
  target.addEventListener('keydown', onKey as EventListener, true);
  return () => target.removeEventListener('keydown', onKey as EventListener, true);
}
