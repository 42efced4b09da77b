// The tag table's keys and what a row hands the write dialog.
import { NO_VALUE } from '../shared/format';
import type { WriteTarget } from '../master/masterState';
import type { TagRow } from './rows';

const PAGE = 10;

/** The row a key moves the highlight to, or null for a key that moves nothing. */
export function rowAfterKey(key: string, current: number, count: number): number | null {
  if (count === 0) return null;
  const last = count - 1;
  switch (key) {
    case 'ArrowDown':
      return Math.min(last, current + 1);
    case 'ArrowUp':
      return Math.max(0, current < 0 ? 0 : current - 1);
    case 'PageDown':
      return Math.min(last, Math.max(0, current) + PAGE);
    case 'PageUp':
      return Math.max(0, current - PAGE);
    case 'Home':
      return 0;
    case 'End':
      return last;
    default:
      return null;
  }
}

export function writeTargetOf(row: TagRow): WriteTarget {
  return {
    name: row.name,
    address: row.registerAddress,
    addressText: row.address,
    type: row.type,
    area: row.area,
    valueText: row.value === NO_VALUE ? '' : row.value,
    tag: row.tag,
  };
}

/** A row the find text names: in its name (any case) or its address as shown. */
export function rowMatches(row: Pick<TagRow, 'name' | 'address'>, find: string): boolean {
  const t = find.trim().toLowerCase();
  return row.name.toLowerCase().includes(t) || row.address.toLowerCase().includes(t);
}
