// The tag table's part of the window state: how values are shown, the sort, and the
// row clicked or decoded.
import type { DisplayFormat } from '../shared/format';

export type TableColumn = 'name' | 'address' | 'hex' | 'type' | 'value' | 'trend';

export interface TableSort {
  column: TableColumn;
  direction: 'asc' | 'desc';
}

export interface TableState {
  format: DisplayFormat;
  oneBased: boolean;
  tableSort: TableSort | null;
  /** Position in the shown rows of the last clicked row. */
  highlightedRow: number | null;
  /** Name of the row whose words the decode view shows; null: the view is closed. */
  decodeRow: string | null;
  /** The find field's text: rows whose name or address holds it are shown; empty: all. */
  tagFind: string;
}

export const INITIAL_TABLE: TableState = {
  format: 'dec',
  oneBased: false,
  tableSort: null,
  highlightedRow: null,
  decodeRow: null,
  tagFind: '',
};
