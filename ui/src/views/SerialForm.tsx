// The serial-line form of the master. Its commands are answered only by a back end
// that offers serial lines; elsewhere they fail and the lists stay empty.
import type { Parity, SerialSettings } from '../state/appState';
import { master, store, useUi } from '../state/instance';

export const BAUD_RATES = [1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200];
export const PARITIES: { value: Parity; label: string }[] = [
  { value: 'none', label: 'None' },
  { value: 'even', label: 'Even' },
  { value: 'odd', label: 'Odd' },
];

const set = (patch: Partial<SerialSettings>) => store.set((s) => ({ masterSerial: { ...s.masterSerial, ...patch } }));

export function SerialForm() {
  const serial = useUi((s) => s.masterSerial);
  const ports = useUi((s) => s.serialPorts);
  const detecting = useUi((s) => s.detecting);
  const connected = useUi((s) => s.session.connected);
  return (
    <section class="group" data-testid="serial-form">
      <h3>Serial Port</h3>
      <label class="field">
        <span class="field-label">Port</span>
        <div class="row">
          <select data-testid="rtu-port" value={serial.port} disabled={connected} onChange={(e) => set({ port: e.currentTarget.value })}>
            <option value="">Select port…</option>
            {ports.map((p) => (
              <option key={p} value={p}>
                {p}
              </option>
            ))}
          </select>
          <button
            class="btn btn-outline"
            data-testid="rtu-auto"
            disabled={connected || !serial.port || detecting}
            onClick={() => void master.autoDetect()}
          >
            {detecting ? '…' : 'Auto'}
          </button>
        </div>
      </label>
      <label class="field">
        <span class="field-label">Baud Rate</span>
        <select data-testid="rtu-baud" value={serial.baudRate} disabled={connected} onChange={(e) => set({ baudRate: Number(e.currentTarget.value) })}>
          {BAUD_RATES.map((b) => (
            <option key={b} value={b}>
              {b}
            </option>
          ))}
        </select>
      </label>
      <div class="pair three">
        <label class="field">
          <span class="field-label">Data</span>
          <select data-testid="rtu-data" value={serial.dataBits} disabled={connected} onChange={(e) => set({ dataBits: Number(e.currentTarget.value) })}>
            <option value={7}>7</option>
            <option value={8}>8</option>
          </select>
        </label>
        <label class="field">
          <span class="field-label">Stop</span>
          <select data-testid="rtu-stop" value={serial.stopBits} disabled={connected} onChange={(e) => set({ stopBits: Number(e.currentTarget.value) })}>
            <option value={1}>1</option>
            <option value={2}>2</option>
          </select>
        </label>
        <label class="field">
          <span class="field-label">Parity</span>
          <select data-testid="rtu-parity" value={serial.parity} disabled={connected} onChange={(e) => set({ parity: e.currentTarget.value as Parity })}>
            {PARITIES.map((p) => (
              <option key={p.value} value={p.value}>
                {p.label}
              </option>
            ))}
          </select>
        </label>
      </div>
      <label class="field">
        <span class="field-label">Unit ID</span>
        <input
          type="number"
          data-testid="rtu-unit"
          value={serial.unitId}
          disabled={connected}
          onInput={(e) => set({ unitId: Number(e.currentTarget.value) || 0 })}
        />
      </label>
      {connected ? (
        <button class="btn btn-block btn-danger" data-testid="rtu-disconnect" onClick={() => void master.disconnect()}>
          Disconnect
        </button>
      ) : (
        <button class="btn btn-block" data-testid="rtu-connect" onClick={() => void master.connectRtu()}>
          Connect RTU
        </button>
      )}
    </section>
  );
}
