// The network scan's part of the window state.
import type { ScanResult } from '../wire';

export interface ScanState {
  scanSubnet: string;
  scanResults: readonly ScanResult[];
  scanning: boolean;
  /** The port field of the scan, as typed. */
  scanPort: string;
  /** Hosts probed of all while a scan runs; null otherwise. */
  scanProgress: { probed: number; total: number } | null;
  /** The port the results were found on: a pick puts it into the form. */
  scannedPort: number;
}

export const INITIAL_SCAN: ScanState = {
  scanSubnet: '',
  scanResults: [],
  scanning: false,
  scanPort: '502',
  scanProgress: null,
  scannedPort: 502,
};
