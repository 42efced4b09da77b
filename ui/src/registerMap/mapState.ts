// The register map's part of the window state: the import shown in its preview, if any.
import type { AddressMode } from '../blocks/addresses';
import type { MapRow } from './registerMapCsv';

export interface MapImport {
  /** The file's name, or the template's, for the preview's title and the log. */
  source: string;
  /** A file's text, read again when the user says how its plain numbers count. */
  text?: string;
  /** A template's rows, read already. */
  rows?: MapRow[];
  /** How plain numbers are read; absent: as the file suggests. */
  plain?: AddressMode;
}

export interface MapState {
  mapImport: MapImport | null;
  /** The built-in templates' ids and names, once their library chunk has loaded. */
  mapTemplates: readonly { id: string; label: string }[];
}

export const INITIAL_MAP: MapState = { mapImport: null, mapTemplates: [] };
