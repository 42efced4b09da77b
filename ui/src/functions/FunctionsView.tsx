// The Functions view: the device's own description (function 43/14) by object name, the
// register functions 22 and 23, and a console for typed request PDUs. What is typed lives
// in the store, so switching layouts keeps it.
import { usePage, useUi } from '../shell/context';
import { READ_CODES, type FunctionsForm, type ReadCode } from './functions';
import './functions.css';

function Field({ label, field, testid, wide, placeholder }: { label: string; field: keyof FunctionsForm; testid: string; wide?: boolean; placeholder?: string }) {
  const { functions } = usePage();
  const value = useUi((s) => String(s.functions.form[field]));
  return (
    <label class={`functions-field ${wide ? 'functions-wide' : ''}`}>
      <span class="field-label">{label}</span>
      <input class="mono" data-testid={testid} value={value} placeholder={placeholder} onInput={(e) => functions.edit({ [field]: e.currentTarget.value })} />
    </label>
  );
}

function DeviceInformation({ connected }: { connected: boolean }) {
  const { functions } = usePage();
  const { lines, busy, error } = useUi((s) => s.functions.identity);
  const code = useUi((s) => s.functions.form.code);
  return (
    <div class="functions-group" data-testid="device-information">
      <h4>Device information</h4>
      <div class="functions-row">
        <select aria-label="Objects" data-testid="identity-code" value={code} onChange={(e) => functions.edit({ code: Number(e.currentTarget.value) as ReadCode })}>
          {READ_CODES.map((c) => (
            <option key={c.code} value={c.code}>
              {c.label}
            </option>
          ))}
        </select>
        <button class="mini" data-testid="identity-read" disabled={!connected || busy} onClick={() => void functions.readIdentity(code)}>
          {busy ? 'Reading…' : 'Read'}
        </button>
      </div>
      {error && (
        <div class="danger small" data-testid="identity-error">
          {error}
        </div>
      )}
      {lines ? (
        <dl class="functions-objects" data-testid="identity-objects">
          {lines.map((l) => (
            <div key={l.id} class="functions-object" data-testid={`identity-object-${l.id}`}>
              <dt>{l.name}</dt>
              <dd class="mono">{l.value}</dd>
            </div>
          ))}
        </dl>
      ) : (
        !error && <div class="empty small">{connected ? 'Read what the device says about itself' : 'Connect to a device to read its information'}</div>
      )}
    </div>
  );
}

function RegisterFunctions({ connected }: { connected: boolean }) {
  const { functions } = usePage();
  const { result, busy, error } = useUi((s) => s.functions.registers);
  return (
    <div class="functions-group" data-testid="register-functions">
      <h4>Mask write (22) · Read/write (23)</h4>
      <div class="functions-row">
        <Field label="Address" field="maskAddress" testid="mask-address" />
        <Field label="AND mask" field="andMask" testid="mask-and" />
        <Field label="OR mask" field="orMask" testid="mask-or" />
        <button class="mini" data-testid="mask-send" disabled={!connected || busy} onClick={() => void functions.maskWriteForm()}>
          Mask write
        </button>
      </div>
      <div class="functions-row">
        <Field label="Read at" field="readAddress" testid="rw-read" />
        <Field label="Count" field="readCount" testid="rw-count" />
        <Field label="Write at" field="writeAddress" testid="rw-write" />
        <Field label="Values" field="values" testid="rw-values" wide placeholder="1, 2, 0x10" />
        <button class="mini" data-testid="rw-send" disabled={!connected || busy} onClick={() => void functions.readWriteForm()}>
          Read/write
        </button>
      </div>
      {error ? (
        <div class="danger small" data-testid="registers-error">
          {error}
        </div>
      ) : (
        result && (
          <div class="small mono" data-testid="registers-result">
            {result}
          </div>
        )
      )}
    </div>
  );
}

function RawConsole({ connected }: { connected: boolean }) {
  const { functions } = usePage();
  const { entries, busy } = useUi((s) => s.functions.console);
  const pdu = useUi((s) => s.functions.form.pdu);
  const send = () => void functions.sendRaw(pdu);
  return (
    <div class="functions-group" data-testid="raw-console">
      <h4>Raw request</h4>
      <div class="functions-row">
        <input
          class="mono functions-wide"
          aria-label="Request PDU in hex"
          placeholder="03 00 00 00 02"
          data-testid="raw-pdu"
          value={pdu}
          onInput={(e) => functions.edit({ pdu: e.currentTarget.value })}
          onKeyDown={(e) => e.key === 'Enter' && connected && !busy && send()}
        />
        <button class="mini" data-testid="raw-send" disabled={!connected || busy} onClick={send}>
          {busy ? 'Sending…' : 'Send'}
        </button>
      </div>
      <ul class="functions-console" data-testid="raw-entries">
        {entries.map((e, i) => (
          <li key={entries.length - i} class={e.failed ? 'failed' : ''} data-testid="raw-entry">
            <div class="mono">→ {e.sent}</div>
            {e.answer !== null && <div class="mono">← {e.answer}</div>}
            {e.meaning && <div class="functions-meaning">{e.meaning}</div>}
          </li>
        ))}
      </ul>
    </div>
  );
}

export function FunctionsView() {
  const connected = useUi((s) => s.session.connected);
  return (
    <section class="functions" data-testid="functions">
      <DeviceInformation connected={connected} />
      <RegisterFunctions connected={connected} />
      <RawConsole connected={connected} />
    </section>
  );
}
