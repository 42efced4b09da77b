// Counts and big integers shown to the user: digits grouped by threes with a comma from
// 1,000 up, the one rule of the whole page. Built without Intl, whose default locale is
// the process's (C.UTF-8 groups nothing, others use other marks).

/** An integer text ("-1234567") with comma thousands separators. */
export function groupThousands(integerText: string): string {
  return integerText.replace(/\B(?=(\d{3})+(?!\d))/g, ',');
}

export function formatCount(n: number): string {
  if (!Number.isFinite(n)) return String(n);
  return groupThousands(String(Math.trunc(n) || 0));
}
