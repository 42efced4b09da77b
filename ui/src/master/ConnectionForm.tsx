// The TCP form. Its inputs are uncontrolled: the store keeps a copy updated on every
// edit, and the form is recreated (a new key) when its values are replaced from outside.
import { limitError, PORT_LIMIT, UNIT_ID_LIMIT, type FieldLimit } from '../shared/fieldLimits';
import { FieldError } from '../shared/views/FieldError';
import type { TcpForm } from './masterState';
import { usePage, useUi } from '../shell/context';
import { sessionOwnsForm } from './liveDevice';
import { ReconnectCheck, RetriesField, TimeoutField } from './SessionFields';
import type { SessionOptions } from '../shared/records';

const numberOfField = (text: string) => Number(text) || 0;

const LIMITS: Partial<Record<keyof TcpForm, FieldLimit>> = { port: PORT_LIMIT, unitId: UNIT_ID_LIMIT };

function Field(props: { label: string; name: keyof TcpForm; value: string | number; numeric?: boolean; disabled: boolean; onEnter: () => void }) {
  const { store } = usePage();
  const limit = LIMITS[props.name];
  const error = useUi((s) => (limit ? limitError(limit, s.tcpForm[props.name] as number) : null));
  return (
    <label class="field">
      <span class="field-label">{props.label}</span>
      <input
        data-testid={`tcp-${props.name}`}
        type={props.numeric ? 'number' : 'text'}
        defaultValue={String(props.value)}
        disabled={props.disabled}
        aria-invalid={error ? 'true' : undefined}
        onInput={(e) => {
          const text = e.currentTarget.value;
          store.set((s) => ({ tcpForm: { ...s.tcpForm, [props.name]: props.numeric ? numberOfField(text) : text } }));
        }}
        onKeyDown={(e) => e.key === 'Enter' && props.onEnter()}
      />
      <FieldError testId={`tcp-${props.name}-error`} error={error} />
    </label>
  );
}

export function ConnectionForm() {
  const { master, store } = usePage();
  const version = useUi((s) => s.tcpFormVersion);
  const connected = useUi((s) => s.session.connected);
  const connecting = useUi((s) => s.session.connecting);
  // Locked while connecting too: the form shows the device being reached.
  const locked = sessionOwnsForm({ connected, connecting });
  const form = store.get().tcpForm;
  const sessionProps = {
    testIdPrefix: 'tcp',
    options: useUi((s) => s.tcpForm),
    disabled: locked,
    onChange: (patch: Partial<SessionOptions>) => store.set((s) => ({ tcpForm: { ...s.tcpForm, ...patch } })),
  };
  const connect = () => {
    const s = store.get().session;
    if (!s.connected && !s.connecting) void master.connect();
  };
  return (
    <section class="group" data-testid="connection-form">
      <div class="group-head">
        <h3>Connection</h3>
        <ReconnectCheck {...sessionProps} />
      </div>
      <div key={version} class="fields">
        <Field label="IP Address" name="host" value={form.host} disabled={locked} onEnter={connect} />
        <div class="pair">
          <Field label="Port" name="port" value={form.port} numeric disabled={locked} onEnter={connect} />
          <Field label="Unit ID" name="unitId" value={form.unitId} numeric disabled={locked} onEnter={connect} />
          <RetriesField {...sessionProps} />
        </div>
        <div class="pair">
          <Field label="Poll Interval (ms)" name="pollInterval" value={form.pollInterval} numeric disabled={locked} onEnter={connect} />
          <TimeoutField {...sessionProps} />
        </div>
      </div>
      <hr />
      {connected ? (
        <button class="btn btn-block btn-danger" data-testid="disconnect" onClick={() => void master.disconnect()}>
          Disconnect
        </button>
      ) : connecting ? (
        <div class="split-4-1">
          <button class="btn" data-testid="connecting" disabled>
            Connecting…
          </button>
          <button class="btn btn-outline" data-testid="cancel-connect" title="Cancel" onClick={() => master.cancel()}>
            ✕
          </button>
        </div>
      ) : (
        <button class="btn btn-block" data-testid="connect" onClick={connect}>
          Connect
        </button>
      )}
    </section>
  );
}
