// The "Network Scan" group's flow: one "scan_network" of the typed subnet on the typed
// port, its progress while it runs, picking a found host into the TCP connection form,
// and the results as CSV.
import { appendLog } from '../log/log';
import { errorText } from '../shared/errorText';
import { sessionOwnsForm } from '../master/liveDevice';
import type { AppStore } from '../shell/appState';
import { SCAN_PROGRESS_EVENT, type Invoke, type Listen, type OrderGuess, type ScanResult } from '../wire';
import { orderGuessesOf } from './orderGuess';
import { download } from '../shared/download';
import { scanCompleteText, scanCsvFileName, scanCsvText, scanPortOf, scanProgressOf, scanResultsOf } from './scanResults';
import { createRangeProber, type RangeProber } from './rangeProbe';
import { createUnitScanner, type UnitScanner } from './unitScan';

export interface Scanner {
  scan(): Promise<void>;
  /** A found host clicked: into the form, or, while a session owns the form, a question first. */
  pick(result: ScanResult): void;
  /** The host and port into the TCP form, now. */
  choose(host: string, port: number): void;
  /** The open ports of the last scan as a CSV download. */
  exportCsv(now?: number): void;
  /** The word orders ranked for these polls of one value's words, or the error in words. */
  guessOrder(polls: readonly (readonly number[])[], type?: string): Promise<OrderGuess[] | string>;
  /** The units of one host and port. */
  units: UnitScanner;
  /** The offsets of an area a device reads, and blocks made from them. */
  ranges: RangeProber;
  dispose(): void;
}

export function createScanner(store: AppStore, invoke: Invoke, listen?: Listen): Scanner {
  const unlisten = listen?.(SCAN_PROGRESS_EVENT, (payload) => {
    const progress = scanProgressOf(payload);
    if (progress && store.get().scanning) store.set({ scanProgress: progress });
  });
  const units = createUnitScanner(store, invoke, listen);
  const ranges = createRangeProber(store, invoke);
  return {
    units,
    ranges,
    async scan() {
      const { scanSubnet: subnet, scanning, scanPort, tcpForm } = store.get();
      if (subnet === '' || scanning) return;
      const port = scanPortOf(scanPort);
      if (port === null) {
        appendLog(store, 'error', `Scan port "${scanPort}" is not a port from 1 to 65535`);
        return;
      }
      store.set({ scanning: true, scanResults: [], scanProgress: null });
      appendLog(store, 'info', `Scanning ${subnet}.0/24 on port ${port}...`);
      try {
        // Each open port is asked at the unit the connection form names.
        const results = scanResultsOf(await invoke('scan_network', { subnet, port, unit_id: tcpForm.unitId }));
        store.set({ scanResults: results, scannedPort: port });
        appendLog(store, 'info', scanCompleteText(results, port));
      } catch (e) {
        appendLog(store, 'error', `Scan failed: ${errorText(e)}`);
      }
      store.set({ scanning: false, scanProgress: null });
    },

    pick(result) {
      const s = store.get();
      if (sessionOwnsForm(s.session)) store.set({ confirm: { kind: 'switch-host', host: result.ip, port: s.scannedPort } });
      else this.choose(result.ip, s.scannedPort);
    },

    choose(host, port) {
      store.set((s) => ({
        tcpForm: { ...s.tcpForm, host, port },
        tcpFormVersion: s.tcpFormVersion + 1,
      }));
      appendLog(store, 'info', `Selected ${host}:${port}`);
    },

    async guessOrder(polls, type) {
      try {
        return orderGuessesOf(await invoke('guess_word_order', type ? { words: polls, type } : { words: polls }));
      } catch (e) {
        return `No guess: ${errorText(e)}`;
      }
    },

    exportCsv(now = Date.now()) {
      const { scanResults, scannedPort } = store.get();
      const file = scanCsvFileName(now);
      download(file, 'text/csv', scanCsvText(scanResults, scannedPort));
    },

    dispose() {
      unlisten?.();
      units.dispose();
    },
  };
}
