// The simulator's time scale and its bulk values: the range a "Randomise" or "Count up"
// applies to, read from the form's texts, and the log lines that say what was done.
import type { SlaveArea } from '../wire';

/** Simulated seconds per real second offered next to the tick. */
export const TIME_SCALES = [1, 60, 3600, 86400] as const;

export function timeScaleLabel(scale: number): string {
  if (scale === 3600) return '1 h/s';
  if (scale === 86400) return '1 day/s';
  return `${scale}×`;
}

export interface BulkForm {
  area: SlaveArea;
  /** The form's texts; both empty: the whole table. */
  first: string;
  last: string;
  seed: string;
}

export const INITIAL_BULK: BulkForm = { area: 'holding', first: '', last: '', seed: '' };

export const BULK_AREAS: readonly SlaveArea[] = ['holding', 'input', 'coil', 'discrete'];

const PLURAL: Record<SlaveArea, string> = {
  holding: 'holding registers',
  input: 'input registers',
  coil: 'coils',
  discrete: 'discrete inputs',
};

export function areaPlural(area: SlaveArea): string {
  return PLURAL[area];
}

export type BulkRange = { first: number; last: number } | { problem: string };

function offset(text: string): number | null {
  const t = text.trim();
  return /^\d{1,5}$/.test(t) && Number(t) <= 65535 ? Number(t) : null;
}

/** The range the form names within a table of `count` entries, or what is wrong with it. */
export function bulkRange(form: Pick<BulkForm, 'first' | 'last'>, count: number): BulkRange {
  if (count <= 0) return { problem: 'The slave serves no registers' };
  const noFirst = form.first.trim() === '';
  const noLast = form.last.trim() === '';
  const first = noFirst ? 0 : offset(form.first);
  const last = noLast ? count - 1 : offset(form.last);
  if (first === null) return { problem: `First "${form.first.trim()}" is not an offset 0–65535` };
  if (last === null) return { problem: `Last "${form.last.trim()}" is not an offset 0–65535` };
  if (first > last) return { problem: `First ${first} is after last ${last}` };
  if (last >= count) return { problem: `Last ${last} is past the table's end (${count} entries, 0–${count - 1})` };
  return { first, last };
}

/** The seed the form names (empty: 0), or null when it is not a whole number. */
export function bulkSeed(text: string): number | null {
  const t = text.trim();
  if (t === '') return 0;
  return /^\d{1,15}$/.test(t) ? Number(t) : null;
}

export function randomisedMessage(area: SlaveArea, first: number, last: number, seed: number, written: number): string {
  return `Randomised ${areaPlural(area)} ${first}..${last} with seed ${seed} (${written} ${written === 1 ? 'value' : 'values'})`;
}

export function countingMessage(area: SlaveArea, first: number, last: number): string {
  return `${areaPlural(area)[0]!.toUpperCase()}${areaPlural(area).slice(1)} ${first}..${last} count up by 1 at every tick`;
}

export function simulationStartedMessage(tickMs: number, timeScale: number, dayCycle: boolean): string {
  const extras = [timeScale !== 1 ? `time ×${timeScale}` : '', dayCycle ? 'day cycle' : ''].filter(Boolean);
  return `Simulation started (${tickMs}ms tick${extras.length ? `, ${extras.join(', ')}` : ''})`;
}
