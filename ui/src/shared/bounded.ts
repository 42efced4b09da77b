// Bounded lists for the logs and monitors that keep only their newest items.

/**
 * A new list with `entry` appended, holding at most the newest `limit` items. The
 * input is never changed, so a view state holding it sees a new reference.
 */
export function appendBounded<T>(list: readonly T[], entry: T, limit: number): T[] {
  return appendAllBounded(list, [entry], limit);
}

/** As appendBounded for a batch: one copy however many items arrive at once. */
export function appendAllBounded<T>(list: readonly T[], entries: readonly T[], limit: number): T[] {
  const keep = Math.max(0, Math.floor(limit));
  if (keep === 0) return [];
  const total = list.length + entries.length;
  if (total <= keep) return [...list, ...entries];
  const drop = total - keep;
  if (drop >= list.length) return entries.slice(drop - list.length);
  return [...list.slice(drop), ...entries];
}
