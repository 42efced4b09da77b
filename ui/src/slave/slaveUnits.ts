// The units a running slave serves, for the unit list: what the back end answered, the
// log lines of adding and removing one, and what stops an id from being added.
import { limitError, type FieldLimit } from '../shared/fieldLimits';
import type { SlaveUnitView } from '../shell/appState';

/** A unit a slave serves: 0 is the broadcast address, 248 to 255 are reserved. */
export const SERVED_UNIT_LIMIT: FieldLimit = { label: 'Unit ID', min: 1, max: 247 };


/** The units of a slave_add_unit, slave_remove_unit or slave_status answer; null when it holds none. */
export function unitsOf(answer: unknown): SlaveUnitView[] | null {
  if (!Array.isArray(answer)) return null;
  const out: SlaveUnitView[] = [];
  for (const u of answer) {
    if (typeof u !== 'object' || u === null) return null;
    const { unit_id, register_count } = u as Record<string, unknown>;
    if (typeof unit_id !== 'number' || typeof register_count !== 'number') return null;
    out.push({ unitId: unit_id, registerCount: register_count });
  }
  return out.length > 0 ? out : null;
}

export function sameUnits(a: readonly SlaveUnitView[], b: readonly SlaveUnitView[]): boolean {
  return a.length === b.length && a.every((u, i) => u.unitId === b[i]!.unitId && u.registerCount === b[i]!.registerCount);
}

/** Why `unitId` cannot be added to the units served, or null. */
export function addUnitError(units: readonly SlaveUnitView[], unitId: number): string | null {
  const range = limitError(SERVED_UNIT_LIMIT, unitId);
  if (range) return range;
  return units.some((u) => u.unitId === unitId) ? `Unit ${unitId} is served already` : null;
}

/** The log's words for a slave-log record of a slave of several units: "Unit 3: Read holding registers 0..9". */
export function unitLogMessage(message: string, unitId: unknown, units: readonly SlaveUnitView[]): string {
  return units.length > 1 && typeof unitId === 'number' && unitId > 0 ? `Unit ${unitId}: ${message}` : message;
}

export const unitAddedMessage = (unitId: number, count: number) => `Unit ${unitId} added: ${count} registers of each table, all 0`;
export const unitRemovedMessage = (unitId: number) => `Unit ${unitId} removed: its requests get exception 0B`;
