// The master's serial-line flows: the ports found, auto-detecting a device's line
// settings, and an RTU connect. The session itself (its attempts and polling) stays the
// master's; a connect here takes an attempt from it and hands a success back.
import { appendLog } from '../log/log';
import { errorText } from '../shared/errorText';
import { firstLimitError, UNIT_ID_LIMIT } from '../shared/fieldLimits';
import { serialConfig } from '../shared/serialLine';
import type { AppStore, UiState } from '../shell/appState';
import type { Invoke } from '../wire';
import { setSession } from './masterState';
import { sessionChecks, sessionConfig } from './sessionOptions';

export const RTU_POLL_MS = 1000;

/** What the serial flows need of the master's session. */
export interface SerialSession {
  /** Starts a connect attempt; a disconnect or a newer attempt makes it stale. */
  begin(): number;
  isCurrent(attempt: number): boolean;
  /** The line is open: logs the lines and starts polling. */
  connected(rx: string, info: (summary: string) => string, intervalMs: number): void;
}

export interface SerialFlows {
  refreshSerialPorts(): Promise<void>;
  autoDetect(): Promise<void>;
  connectRtu(): Promise<void>;
}

export function createSerialFlows(store: AppStore, invoke: Invoke, session: SerialSession): SerialFlows {
  const refreshSerialPorts = async () => {
    let ports: string[] = [];
    try {
      const result = await invoke('list_serial_ports', {});
      if (Array.isArray(result)) ports = result.filter((p): p is string => typeof p === 'string');
    } catch {
      // Without serial support the lists stay empty.
    }
    store.set({ serialPorts: ports });
  };

  const autoDetect = async () => {
    const { masterSerial } = store.get();
    store.set({ detecting: true });
    appendLog(store, 'info', `Auto-detecting RTU on ${masterSerial.port}...`);
    try {
      const found = await invoke('auto_detect_rtu', { port_name: masterSerial.port, unit_id: masterSerial.unitId });
      if (found && typeof found === 'object' && Object.keys(found).length > 0) {
        const f = found as Record<string, unknown>;
        store.set((s) => ({
          masterSerial: {
            ...s.masterSerial,
            baudRate: Number(f.baud_rate),
            parity: f.parity as UiState['masterSerial']['parity'],
            stopBits: Number(f.stop_bits),
            dataBits: Number(f.data_bits),
          },
        }));
        appendLog(store, 'rx', `Detected: ${f.baud_rate} baud, ${f.parity} parity, ${f.stop_bits} stop`);
      } else {
        appendLog(store, 'error', 'Auto-detect failed: no valid config found');
      }
    } catch (e) {
      appendLog(store, 'error', `Auto-detect error: ${errorText(e)}`);
    }
    store.set({ detecting: false });
  };

  const connectRtu = async () => {
    const { masterSerial: m } = store.get();
    if (firstLimitError([[UNIT_ID_LIMIT, m.unitId], ...sessionChecks(m)])) return;
    if (!m.port) {
      appendLog(store, 'error', 'No serial port selected');
      return;
    }
    appendLog(store, 'info', `Connecting RTU ${m.port} @ ${m.baudRate} baud…`);
    // As for TCP: a disconnect, or a newer attempt, makes this attempt's outcome irrelevant.
    const attempt = session.begin();
    try {
      await invoke('connect_rtu', { serial_config: serialConfig(m), unit_id: m.unitId, settings: sessionConfig(m) });
      if (!session.isCurrent(attempt)) return;
      setSession(store, { device: { transport: 'rtu', line: m.port, unitId: m.unitId } });
      session.connected('RTU connected', (summary) => `Polling ${summary} via RTU`, RTU_POLL_MS);
    } catch (e) {
      if (!session.isCurrent(attempt)) return;
      appendLog(store, 'error', `RTU connect failed: ${errorText(e)}`);
    }
  };

  return { refreshSerialPorts, autoDetect, connectRtu };
}
