// The Functions view: the device's own description (function 43/14) by object name, the
// register functions 22 and 23, and a console for typed request PDUs.
import { useState } from 'preact/hooks';
import { usePage, useUi } from '../shell/context';
import { READ_CODES, type ReadCode } from './functions';
import './functions.css';

const num = (text: string) => {
  const t = text.trim();
  const n = /^0x[0-9a-f]+$/i.test(t) ? parseInt(t, 16) : /^\d+$/.test(t) ? Number(t) : NaN;
  return Number.isInteger(n) && n >= 0 && n <= 0xffff ? n : null;
};

function DeviceInformation({ connected }: { connected: boolean }) {
  const { functions } = usePage();
  const { lines, busy, error } = useUi((s) => s.functions.identity);
  const [code, setCode] = useState<ReadCode>(2);
  return (
    <div class="functions-group" data-testid="device-information">
      <h4>Device information</h4>
      <div class="functions-row">
        <select aria-label="Objects" data-testid="identity-code" value={code} onChange={(e) => setCode(Number(e.currentTarget.value) as ReadCode)}>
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
  const [mask, setMask] = useState({ address: '0', and: '0xFFFF', or: '0x0000' });
  const [rw, setRw] = useState({ read: '0', count: '1', write: '0', values: '' });
  const [typo, setTypo] = useState<string | null>(null);
  const maskWrite = () => {
    const [a, and, or] = [num(mask.address), num(mask.and), num(mask.or)];
    if (a === null || and === null || or === null) return setTypo('Address and masks are numbers 0-65535 (or 0x0000-0xFFFF)');
    setTypo(null);
    void functions.maskWrite(a, and, or);
  };
  const readWrite = () => {
    const [r, c, w] = [num(rw.read), num(rw.count), num(rw.write)];
    if (r === null || c === null || w === null) return setTypo('Addresses and the count are numbers 0-65535');
    setTypo(null);
    void functions.readWrite(r, c, w, rw.values);
  };
  const shown = typo ?? error;
  return (
    <div class="functions-group" data-testid="register-functions">
      <h4>Mask write (22) · Read/write (23)</h4>
      <div class="functions-row">
        <input class="mono" aria-label="Mask address" data-testid="mask-address" value={mask.address} onInput={(e) => setMask({ ...mask, address: e.currentTarget.value })} />
        <input class="mono" aria-label="AND mask" data-testid="mask-and" value={mask.and} onInput={(e) => setMask({ ...mask, and: e.currentTarget.value })} />
        <input class="mono" aria-label="OR mask" data-testid="mask-or" value={mask.or} onInput={(e) => setMask({ ...mask, or: e.currentTarget.value })} />
        <button class="mini" data-testid="mask-send" disabled={!connected || busy} onClick={maskWrite}>
          Mask write
        </button>
      </div>
      <div class="functions-row">
        <input class="mono" aria-label="Read address" data-testid="rw-read" value={rw.read} onInput={(e) => setRw({ ...rw, read: e.currentTarget.value })} />
        <input class="mono" aria-label="Read count" data-testid="rw-count" value={rw.count} onInput={(e) => setRw({ ...rw, count: e.currentTarget.value })} />
        <input class="mono" aria-label="Write address" data-testid="rw-write" value={rw.write} onInput={(e) => setRw({ ...rw, write: e.currentTarget.value })} />
        <input
          class="mono functions-wide"
          aria-label="Values to write"
          placeholder="values: 1, 2, 0x10"
          data-testid="rw-values"
          value={rw.values}
          onInput={(e) => setRw({ ...rw, values: e.currentTarget.value })}
        />
        <button class="mini" data-testid="rw-send" disabled={!connected || busy} onClick={readWrite}>
          Read/write
        </button>
      </div>
      {shown ? (
        <div class="danger small" data-testid="registers-error">
          {shown}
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
  const [pdu, setPdu] = useState('11');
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
          onInput={(e) => setPdu(e.currentTarget.value)}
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
