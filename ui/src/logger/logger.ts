// The data logger's pure parts: the columns of the file (one per polled tag, by name)
// and one poll's cells.
import { buildTags, type RegisterBlock } from '../blocks/blocks';
import { readingFor, type Readings } from '../shared/readings';
import { formatCount } from '../shared/count';
import { csvNumber } from '../shared/csvNumber';
import { exactInteger, numberOf } from '../shared/values';

export interface LoggerView {
  running: boolean;
  /** The file being written (or the last one), as the page shows paths. */
  file: string;
  rows: number;
}

export const LOGGER_IDLE: LoggerView = { running: false, file: '', rows: 0 };
export const LOGGER_FILE_NAME = 'quorvik-values.csv';

export function loggerColumns(blocks: readonly RegisterBlock[]): string[] {
  return buildTags(blocks).map((t) => t.name);
}

/**
 * One cell per tag the poll read: the number with the digits its type holds (a 64-bit
 * integer to the last digit), empty (null) for a value not read.
 */
export function loggerCells(readings: Readings): (string | null)[] {
  return readings.tags.map((tag) => {
    const v = readingFor(readings, tag)?.value;
    const exact = exactInteger(v);
    if (exact !== null) return exact.toString();
    const n = numberOf(v);
    return Number.isFinite(n) ? csvNumber(n, tag.type, tag.scale) : null;
  });
}

/** The back end's path of a numbered file shown like the chosen one: the same folder as shown, its own name. */
export function shownLike(chosenShown: string, backEndPath: string): string {
  const name = backEndPath.slice(backEndPath.lastIndexOf('/') + 1);
  const cut = chosenShown.lastIndexOf('/');
  return cut < 0 ? name : chosenShown.slice(0, cut + 1) + name;
}

export function loggerStartedMessage(shown: string): string {
  return `Logging values to ${shown}`;
}

/** "1 row", "2 rows", "1,024 rows". */
export function rowsText(rows: number): string {
  return `${formatCount(rows)} ${rows === 1 ? 'row' : 'rows'}`;
}

export function loggerStoppedMessage(view: LoggerView): string {
  return `Stopped logging: ${rowsText(view.rows)} in ${view.file}`;
}
