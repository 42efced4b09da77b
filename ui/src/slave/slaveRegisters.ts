// The slave view's arithmetic: change lines between two reads of the register table,
// the plain table's pages and tabs, and what an edited Decimal field writes.
import { hex4 } from '../shared/format';
import { parseDecimal } from '../shared/numberText';
import { formatCount } from '../shared/count';
import type { SlaveArea } from '../wire';

export const PAGE_SIZE = 50;
export const REGISTER_MAX = 65535;

/** Addresses first to end - 1. */
export interface Span {
  first: number;
  end: number;
}

/**
 * One line per register that differs between two reads of the same table, except in the
 * spans left out (registers a playing simulation writes: its ticks are logged as one line
 * each). Reads of different lengths are not compared (the table was restarted with
 * another size).
 */
export function changeLines(previous: readonly number[], next: readonly number[], leftOut: readonly Span[] = []): string[] {
  if (previous.length !== next.length) return [];
  const lines: string[] = [];
  for (let i = 0; i < next.length; i++) {
    if (leftOut.some((s) => i >= s.first && i < s.end)) continue;
    const old = previous[i]!;
    const now = next[i]!;
    if (old !== now) lines.push(`Reg ${i} changed: ${old} -> ${now} (0x${hex4(now)})`);
  }
  return lines;
}

/** The words of a "slave_read_registers" result; anything else reads as no words. */
export function registerWords(result: unknown): number[] | null {
  if (!Array.isArray(result)) return null;
  return result.every((w) => typeof w === 'number') ? (result as number[]) : null;
}

export function pageCount(total: number): number {
  return Math.ceil(Math.max(0, total) / PAGE_SIZE);
}

/**
 * The page to show once the table holds `total` registers: a page that no longer
 * exists gives way to the last one. An empty table (a stopped server) keeps the page,
 * so a restart with fewer registers lands on its last page, not on the first.
 */
export function keptPage(page: number, total: number): number {
  const pages = pageCount(total);
  const p = Math.max(0, Math.floor(page));
  return pages > 0 && p >= pages ? pages - 1 : p;
}

export interface PageView {
  page: number;
  pages: number;
  /** First register index of the page. */
  first: number;
  /** One past the page's last register index. */
  end: number;
}

export function pageView(page: number, total: number): PageView {
  const pages = Math.max(1, pageCount(total));
  const p = Math.min(keptPage(page, total), pages - 1);
  const first = p * PAGE_SIZE;
  return { page: p, pages, first, end: Math.min(first + PAGE_SIZE, total) };
}

export interface AreaTab {
  area: SlaveArea;
  label: string;
  /** The header's word for the table's entries. */
  entries: string;
}

export const AREA_TABS: readonly AreaTab[] = [
  { area: 'holding', label: 'Holding', entries: 'Registers' },
  { area: 'input', label: 'Input', entries: 'Input registers' },
  { area: 'coil', label: 'Coils', entries: 'Coils' },
  { area: 'discrete', label: 'Discrete inputs', entries: 'Discrete inputs' },
];

export const isBitArea = (area: SlaveArea) => area === 'coil' || area === 'discrete';

export function pageHeader(view: PageView, total: number, area: SlaveArea = 'holding'): string {
  const entries = AREA_TABS.find((t) => t.area === area)!.entries;
  return `${entries} ${view.first}-${view.end - 1} of ${formatCount(total)}`;
}

/**
 * The number an edited Decimal field writes, or null when the text is not a number
 * from 0 to 65535. A fraction passes (the back end refuses it and says why); a blank
 * field writes nothing.
 */
export function editValue(text: string): number | null {
  const n = parseDecimal(text);
  return n !== null && n >= 0 && n <= REGISTER_MAX ? n : null;
}

export function startedRtuMessage(port: string, baud: number, count: number): string {
  return `Slave RTU server started on ${port} @ ${baud} baud (${formatCount(count)} registers)`;
}

// The log's words for one entry of each table, as the slave's own log lines use them.
const ENTRY_WORD: Readonly<Record<SlaveArea, string>> = {
  holding: 'reg',
  input: 'input register',
  coil: 'coil',
  discrete: 'discrete input',
};

export function localWriteMessage(address: number, value: number, area: SlaveArea = 'holding'): string {
  const what = `Local write ${ENTRY_WORD[area]} ${address}`;
  return isBitArea(area) ? `${what} = ${value ? 'ON' : 'OFF'}` : `${what} = ${value} (0x${hex4(value)})`;
}

export function writeFailedMessage(address: number, area: SlaveArea, error: string): string {
  return `Write ${ENTRY_WORD[area]} ${address} failed: ${error}`;
}
