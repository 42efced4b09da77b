// The window's keys for the work at hand (the workspace's own are ../workspace/shortcuts):
// F5 connects or disconnects, Ctrl+F finds a tag, Delete removes the shown block after
// its question. Delete in a field edits the field, as it always does.
export type WindowKey = 'connect' | 'find' | 'remove-block';

type KeyFacts = Pick<KeyboardEvent, 'key' | 'ctrlKey' | 'metaKey' | 'altKey' | 'shiftKey'> & { inField: boolean };

export function windowKeyOf(e: KeyFacts): WindowKey | null {
  const plain = !e.ctrlKey && !e.metaKey && !e.altKey && !e.shiftKey;
  if (e.key === 'F5' && plain) return 'connect';
  if ((e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && e.key.toLowerCase() === 'f') return 'find';
  if (e.key === 'Delete' && plain && !e.inField) return 'remove-block';
  return null;
}

/** Where a typed key belongs to the element: a text field, a list or an editable area. */
export function isField(el: EventTarget | null): boolean {
  if (!(el instanceof HTMLElement)) return false;
  if (el.isContentEditable || el instanceof HTMLTextAreaElement || el instanceof HTMLSelectElement) return true;
  return el instanceof HTMLInputElement && !['checkbox', 'radio', 'button', 'submit'].includes(el.type);
}

/** Every key of the window, as the About panel lists them. */
export const SHORTCUTS: readonly { keys: string; does: string }[] = [
  { keys: 'F5', does: 'Connect or disconnect' },
  { keys: 'Ctrl+S', does: 'Save the workspace' },
  { keys: 'Ctrl+Shift+S', does: 'Save the workspace as…' },
  { keys: 'Ctrl+O', does: 'Open a workspace' },
  { keys: 'Ctrl+Q', does: 'Quit (asks about unsaved work)' },
  { keys: 'Ctrl+F', does: 'Find a tag' },
  { keys: '↑ ↓ PgUp PgDn', does: 'Choose a row of the table' },
  { keys: 'Enter', does: 'Write the chosen row' },
  { keys: 'Delete', does: 'Remove the shown block (asks first)' },
  { keys: 'Esc', does: 'Close a dialog' },
];
