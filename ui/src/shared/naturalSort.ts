// Text order for table sorting: the user's locale, with runs of digits compared by
// their value (Voltage_2999 before Voltage_3001, 9 before 10).
const collator = new Intl.Collator(undefined, { numeric: true });

export function compareNatural(a: string, b: string): number {
  return collator.compare(a, b);
}

export type SortDirection = 'asc' | 'desc';

/** A sorted copy; items that compare equal keep their order in both directions. */
export function sortByText<T>(items: readonly T[], key: (item: T) => string | undefined, direction: SortDirection): T[] {
  const sign = direction === 'asc' ? 1 : -1;
  const keyed = items.map((item, index) => ({ item, index, text: key(item) ?? '' }));
  keyed.sort((x, y) => sign * compareNatural(x.text, y.text) || x.index - y.index);
  return keyed.map((k) => k.item);
}
