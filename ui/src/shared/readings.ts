// One poll's answer, kept by what each value was read as: a row finds its value by its
// tag's identity (area, offset, type, order, unit), never by its place in a list, so a
// block added, removed, moved or retyped since the poll shows no value rather than
// another register's.
import type { ModbusTag, TagReading } from '../wire';
import { numberOf } from './values';
import { isObject } from './loose';

export type { TagReading };

export interface Readings {
  /** The tags the poll was sent with, in order. */
  tags: readonly ModbusTag[];
  byTag: ReadonlyMap<string, TagReading>;
}

export const NO_READINGS: Readings = { tags: [], byTag: new Map() };

/** What decides which register a tag reads and how: everything but its name and scale. */
export function tagKey(tag: ModbusTag): string {
  return `${tag.register_area}|${tag.address}|${tag.type}|${tag.endianness ?? ''}|${tag.unit_id ?? ''}`;
}

function readingOf(element: unknown): TagReading {
  if (isObject(element) && 'value' in element) {
    const { value, words } = element;
    return { value, words: Array.isArray(words) ? words.filter((w): w is number => typeof w === 'number') : [] };
  }
  return { value: element, words: [] };
}

/** The answer to a read of `tags`: its i-th element is the i-th tag's, as the back end keeps tag order. */
export function readingsOf(tags: readonly ModbusTag[], answer: unknown): Readings {
  const list = Array.isArray(answer) ? answer : [];
  const byTag = new Map<string, TagReading>();
  tags.forEach((tag, i) => {
    if (i < list.length) byTag.set(tagKey(tag), readingOf(list[i]));
  });
  return { tags, byTag };
}

export function readingFor(readings: Readings, tag: ModbusTag): TagReading | undefined {
  return readings.byTag.get(tagKey(tag));
}

/** Whether not one tag of a non-empty read has a value. */
export function noneRead(readings: Readings): boolean {
  if (readings.byTag.size === 0) return false;
  for (const r of readings.byTag.values()) if (!Number.isNaN(numberOf(r.value))) return false;
  return true;
}
