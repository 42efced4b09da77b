// The page's persistent store (the web view's local storage): each key holds one
// JSON array written whole. (Connection profiles left it for files of their own; the
// old key is read once, to move them.) A missing key or text that is not a JSON array reads as an
// empty list, so a damaged entry is simply replaced by the next save.

export type TextStore = Pick<Storage, 'getItem' | 'setItem' | 'removeItem'>;

export function loadList(store: TextStore, key: string): unknown[] {
  let text: string | null;
  try {
    text = store.getItem(key);
  } catch {
    return [];
  }
  if (text === null) return [];
  try {
    const parsed: unknown = JSON.parse(text);
    return Array.isArray(parsed) ? parsed : [];
  } catch {
    return [];
  }
}

// Failures to write are not handled: there is nothing useful the page could do.
export function saveList(store: TextStore, key: string, list: readonly unknown[]): void {
  store.setItem(key, JSON.stringify(list));
}
