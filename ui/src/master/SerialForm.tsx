// The serial-line form of the master. Its commands are answered only by a back end
// that offers serial lines; elsewhere they fail and the lists stay empty.
import { limitError, UNIT_ID_LIMIT } from '../shared/fieldLimits';
import { FieldError } from '../shared/views/FieldError';
import { SerialLineFields } from '../shared/views/SerialLineFields';
import type { SerialSettings } from './masterState';
import { usePage, useUi } from '../shell/context';
import { sessionOwnsForm } from './liveDevice';
import { ReconnectCheck, RetriesField, TimeoutField } from './SessionFields';

export function SerialForm() {
  const { master, store } = usePage();
  const set = (patch: Partial<SerialSettings>) => store.set((s) => ({ masterSerial: { ...s.masterSerial, ...patch } }));
  const serial = useUi((s) => s.masterSerial);
  const ports = useUi((s) => s.serialPorts);
  const detecting = useUi((s) => s.detecting);
  const connected = useUi((s) => s.session.connected);
  const locked = useUi((s) => sessionOwnsForm(s.session));
  const sessionProps = { testIdPrefix: 'rtu', options: serial, disabled: locked, onChange: set };
  return (
    <section class="group" data-testid="serial-form">
      <div class="group-head">
        <h3>Serial Port</h3>
        <ReconnectCheck {...sessionProps} />
      </div>
      <label class="field">
        <span class="field-label">Port</span>
        <div class="row">
          <select data-testid="rtu-port" value={serial.port} disabled={locked} onChange={(e) => set({ port: e.currentTarget.value })}>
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
            disabled={locked || !serial.port || detecting}
            onClick={() => void master.autoDetect()}
          >
            {detecting ? '…' : 'Auto'}
          </button>
        </div>
      </label>
      <SerialLineFields testIdPrefix="rtu" line={serial} disabled={locked} onChange={set} />
      <div class="pair">
        <label class="field">
          <span class="field-label">Unit ID</span>
          <input
            type="number"
            data-testid="rtu-unit"
            value={serial.unitId}
            disabled={locked}
            aria-invalid={limitError(UNIT_ID_LIMIT, serial.unitId) ? 'true' : undefined}
            onInput={(e) => set({ unitId: Number(e.currentTarget.value) || 0 })}
          />
          <FieldError testId="rtu-unit-error" error={limitError(UNIT_ID_LIMIT, serial.unitId)} />
        </label>
        <TimeoutField {...sessionProps} />
        <RetriesField {...sessionProps} />
      </div>
      {connected ? (
        <button class="btn btn-block btn-danger" data-testid="rtu-disconnect" onClick={() => void master.disconnect()}>
          Disconnect
        </button>
      ) : (
        // A detection under way would change the settings of the session it started.
        <button class="btn btn-block" data-testid="rtu-connect" disabled={detecting} onClick={() => void master.connectRtu()}>
          Connect RTU
        </button>
      )}
    </section>
  );
}
