// "Units on one host": which unit ids of a host and port answer, with the range, the
// per-unit timeout, how many at once, progress, Cancel and the units found.
import { useStore } from '../shared/store';
import { usePage, useUi } from '../shell/context';
import { sessionOwnsForm } from '../master/liveDevice';
import type { UnitScanForm } from './unitScan';

function Field({ label, field, width, testid }: { label: string; field: keyof UnitScanForm; width: string; testid: string }) {
  const { scanner } = usePage();
  const value = useStore(scanner.units.state, (s) => s.form[field]);
  const scanning = useStore(scanner.units.state, (s) => s.scanning);
  return (
    <label class="unit-field" style={{ flexBasis: width }}>
      {label !== '' && <span class="field-label">{label}</span>}
      <input
        class="mono"
        inputMode="numeric"
        aria-label={label || 'Port'}
        data-testid={testid}
        value={value}
        disabled={scanning}
        onInput={(e) => scanner.units.edit({ [field]: e.currentTarget.value })}
      />
    </label>
  );
}

export function UnitScan() {
  const { scanner } = usePage();
  const units = scanner.units;
  const formHost = useUi((s) => s.tcpForm.host);
  const owned = useUi((s) => sessionOwnsForm(s.session));
  const host = useStore(units.state, (s) => s.form.host);
  const scanning = useStore(units.state, (s) => s.scanning);
  const cancelling = useStore(units.state, (s) => s.cancelling);
  const progress = useStore(units.state, (s) => s.progress);
  const results = useStore(units.state, (s) => s.results);
  const status = useStore(units.state, (s) => s.status);
  const open = useStore(units.state, (s) => s.open);
  const percent = progress && progress.total > 0 ? Math.round((100 * progress.probed) / progress.total) : 0;
  return (
    // Folded until asked for: the profile selector and the connection form stay in view.
    <details class="unit-scan" data-testid="unit-scan" open={open} onToggle={(e) => units.state.set({ open: e.currentTarget.open })}>
      <summary class="unit-scan-head" data-testid="unit-scan-toggle">
        Units on one host
      </summary>
      <div class="row">
        <input
          class="mono"
          data-testid="unit-scan-host"
          aria-label="Host"
          placeholder={formHost}
          value={host}
          disabled={scanning}
          onInput={(e) => units.edit({ host: e.currentTarget.value })}
        />
        <Field label="" field="port" width="64px" testid="unit-scan-port" />
      </div>
      <div class="unit-fields">
        <Field label="First" field="first" width="25%" testid="unit-scan-first" />
        <Field label="Last" field="last" width="25%" testid="unit-scan-last" />
        <Field label="Timeout ms" field="timeoutMs" width="30%" testid="unit-scan-timeout" />
        <Field label="At once" field="concurrency" width="20%" testid="unit-scan-concurrency" />
      </div>
      <div class="row">
        {scanning ? (
          <button class="btn btn-outline btn-block" data-testid="unit-scan-cancel" disabled={cancelling} onClick={() => void units.cancel()}>
            {cancelling ? 'Cancelling...' : 'Cancel'}
          </button>
        ) : (
          <button class="btn btn-block" data-testid="unit-scan-start" onClick={() => void units.scan()}>
            Scan units
          </button>
        )}
      </div>
      {scanning && (
        <div class="unit-progress" data-testid="unit-scan-progress" title={progress ? `${progress.probed} of ${progress.total} units asked` : undefined}>
          <div class="unit-progress-bar" style={{ width: `${percent}%` }} />
          <span class="small mono">{progress ? `${progress.probed} / ${progress.total}` : '...'}</span>
        </div>
      )}
      {status !== '' && (
        <div class="small muted unit-status" data-testid="unit-scan-status">
          {status}
        </div>
      )}
      {results.length > 0 && (
        <div class="scan-list" data-testid="unit-scan-results">
          {results.map((r) => (
            <button
              key={r.unit_id}
              type="button"
              class="scan-host unit-row"
              data-testid="unit-scan-row"
              disabled={owned}
              title={owned ? 'Disconnect to pick a unit into the connection form' : `${r.summary} — pick into the connection form`}
              onClick={() => units.pick(r.unit_id)}
            >
              <span class="mono accent unit-id">{r.unit_id}</span>
              <span class={`small scan-name ${r.answer === 'gateway' ? 'muted' : ''}`}>{r.summary}</span>
            </button>
          ))}
        </div>
      )}
    </details>
  );
}
