// A polled value the last poll did not refresh (its group failed, the connection is
// lost) is stale: the table shows it dimmed, with its age, never as current.
import { ageText } from './format';

export interface Freshness {
  /** When each tag's reading was taken, ms since the epoch, by tag key. */
  readAt: ReadonlyMap<string, number>;
  /** When the last poll ended. */
  polledAt: number;
}

export function isStale(f: Freshness, key: string): boolean {
  const at = f.readAt.get(key) ?? 0;
  return at > 0 && at < f.polledAt;
}

const two = (n: number) => String(n).padStart(2, '0');

/** The stale value's tooltip: its age at the last poll and the time it was read. */
export function staleTitle(readAt: number, polledAt: number): string {
  const d = new Date(readAt);
  const time = `${two(d.getHours())}:${two(d.getMinutes())}:${two(d.getSeconds())}`;
  return `Not refreshed by the last poll: read ${ageText(polledAt - readAt)} before it, at ${time}`;
}
