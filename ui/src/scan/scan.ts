// The "Network Scan" group's flow: one "scan_network" of the typed subnet on the typed
// port, its progress while it runs, and picking a found host into the TCP connection form.
import { appendLog } from '../log/log';
import { errorText } from '../shared/errorText';
import { sessionOwnsForm } from '../master/liveDevice';
import type { AppStore } from '../shell/appState';
import { SCAN_PROGRESS_EVENT, type Invoke, type Listen, type ScanResult } from '../wire';
import { foundHosts, scanPortOf, scanProgressOf, scanResultsOf } from './scanResults';

export interface Scanner {
  scan(): Promise<void>;
  /** A found host clicked: into the form, or, while a session owns the form, a question first. */
  pick(result: ScanResult): void;
  /** The host and port into the TCP form, now. */
  choose(host: string, port: number): void;
  dispose(): void;
}

export function createScanner(store: AppStore, invoke: Invoke, listen?: Listen): Scanner {
  const unlisten = listen?.(SCAN_PROGRESS_EVENT, (payload) => {
    const progress = scanProgressOf(payload);
    if (progress && store.get().scanning) store.set({ scanProgress: progress });
  });
  return {
    async scan() {
      const { scanSubnet: subnet, scanning, scanPort } = store.get();
      if (subnet === '' || scanning) return;
      const port = scanPortOf(scanPort);
      if (port === null) {
        appendLog(store, 'error', `Scan port "${scanPort}" is not a port from 1 to 65535`);
        return;
      }
      store.set({ scanning: true, scanResults: [], scanProgress: null });
      appendLog(store, 'info', `Scanning ${subnet}.0/24 on port ${port}...`);
      try {
        const results = scanResultsOf(await invoke('scan_network', { subnet, port }));
        store.set({ scanResults: results, scannedPort: port });
        appendLog(store, 'info', `Scan complete: ${foundHosts(results).length} devices found on port ${port}`);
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

    dispose() {
      unlisten?.();
    },
  };
}
