// The tag table's part of the window state: how values are shown, the sort, and the
// row clicked or decoded.
import type { AddressMode } from '../blocks/addresses';
import type { DisplayFormat } from '../shared/format';

export type TableColumn = 'name' | 'address' | 'hex' | 'type' | 'value' | 'trend';

export interface TableSort {
  column: TableColumn;
  direction: 'asc' | 'desc';
}

export interface TableState {
  format: DisplayFormat;
  /** How addresses are shown (the Start field reads every form). */
  addressing: AddressMode;
  /** Thousands grouping of decimal values ("59,861.2"). */
  grouping: boolean;
  tableSort: TableSort | null;
  /** Position in the shown rows of the last clicked row. */
  highlightedRow: number | null;
  /** Name of the row whose words the decode view shows; null: the view is closed. */
  decodeRow: string | null;
  /** Key of the row whose name is being edited (F2 or a double-click on the name). */
  renamingRow: number | null;
  /** The find field's text: rows whose name or address holds it are shown; empty: all. */
  tagFind: string;
}

export const INITIAL_TABLE: TableState = {
  format: 'dec',
  addressing: 'offset',
  grouping: false,
  tableSort: null,
  highlightedRow: null,
  decodeRow: null,
  renamingRow: null,
  tagFind: '',
};
