// The "Network Scan" group's flow: one "scan_network" of the typed subnet, and
// picking a found host into the TCP connection form.
import { appendLog } from '../log/log';
import { errorText } from '../shared/errorText';
import type { AppStore } from '../shell/appState';
import type { ScanResult, Invoke } from '../wire';
import { SCAN_PORT, foundHosts, scanResultsOf } from './scanResults';

export interface Scanner {
  scan(): Promise<void>;
  pick(result: ScanResult): void;
}

export function createScanner(store: AppStore, invoke: Invoke): Scanner {
  return {
    async scan() {
      const { scanSubnet: subnet, scanning } = store.get();
      if (subnet === '' || scanning) return;
      store.set({ scanning: true, scanResults: [] });
      appendLog(store, 'info', `Scanning ${subnet}.0/24 on port ${SCAN_PORT}...`);
      try {
        const results = scanResultsOf(await invoke('scan_network', { subnet, port: SCAN_PORT }));
        store.set({ scanResults: results });
        appendLog(store, 'info', `Scan complete: ${foundHosts(results).length} devices found on port ${SCAN_PORT}`);
      } catch (e) {
        appendLog(store, 'error', `Scan failed: ${errorText(e)}`);
      }
      store.set({ scanning: false });
    },

    // Allowed while connected: the form keeps the address for the next connect.
    pick(result) {
      store.set((s) => ({ tcpForm: { ...s.tcpForm, host: result.ip }, tcpFormVersion: s.tcpFormVersion + 1 }));
      appendLog(store, 'info', `Selected ${result.ip}`);
    },
  };
}
