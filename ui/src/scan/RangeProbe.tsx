// "Which registers answer": an area's offsets probed on the unit scan's host and port,
// the ranges found, and blocks made from them.
import { useStore } from '../shared/store';
import { usePage, useUi } from '../shell/context';
import { rangeText, type RangeProbeForm } from './rangeProbe';

const AREAS = ['holding', 'input', 'coil', 'discrete'];

function Field({ label, field, testid }: { label: string; field: keyof RangeProbeForm; testid: string }) {
  const { scanner } = usePage();
  const value = useStore(scanner.ranges.state, (s) => s.form[field]);
  const probing = useStore(scanner.ranges.state, (s) => s.probing);
  return (
    <label class="unit-field">
      <span class="field-label">{label}</span>
      <input class="mono" inputMode="numeric" aria-label={label} data-testid={testid} value={value} disabled={probing}
        onInput={(e) => scanner.ranges.edit({ [field]: e.currentTarget.value })} />
    </label>
  );
}

export function RangeProbe() {
  const { scanner } = usePage();
  const ranges = scanner.ranges;
  const formHost = useUi((s) => s.tcpForm.host);
  const unitForm = useStore(scanner.units.state, (s) => s.form);
  const area = useStore(ranges.state, (s) => s.form.area);
  const probing = useStore(ranges.state, (s) => s.probing);
  const map = useStore(ranges.state, (s) => s.map);
  const status = useStore(ranges.state, (s) => s.status);
  const open = useStore(ranges.state, (s) => s.open);
  const made = useStore(ranges.state, (s) => s.made);
  const host = unitForm.host === '' ? formHost : unitForm.host;
  return (
    <details class="unit-scan" data-testid="range-probe" open={open} onToggle={(e) => ranges.state.set({ open: e.currentTarget.open })}>
      <summary class="unit-scan-head" data-testid="range-probe-toggle">
        Which registers answer
      </summary>
      <div class="unit-fields">
        <label class="unit-field range-area">
          <span class="field-label">Area</span>
          <select data-testid="range-probe-area" value={area} disabled={probing} onChange={(e) => ranges.edit({ area: e.currentTarget.value })}>
            {AREAS.map((a) => (
              <option key={a} value={a}>
                {a}
              </option>
            ))}
          </select>
        </label>
        <Field label="Unit" field="unit" testid="range-probe-unit" />
      </div>
      <div class="unit-fields">
        <Field label="First" field="first" testid="range-probe-first" />
        <Field label="Last" field="last" testid="range-probe-last" />
        <Field label="Requests" field="budget" testid="range-probe-budget" />
      </div>
      {probing ? (
        <button class="btn btn-outline btn-block" data-testid="range-probe-cancel" onClick={() => void scanner.units.cancel()}>
          Cancel
        </button>
      ) : (
        <button class="btn btn-block" data-testid="range-probe-start" onClick={() => void ranges.probe(host, unitForm.port)}>
          Probe {host}:{unitForm.port}
        </button>
      )}
      {status !== '' && (
        <div class="small muted unit-status" data-testid="range-probe-status">
          {status}
        </div>
      )}
      {map && map.ranges.length > 0 && (
        <>
          <div class="range-map mono small" data-testid="range-probe-ranges">
            {map.ranges.map((r) => (
              <span key={r.first} class="range-chip">
                {rangeText(r)}
              </span>
            ))}
          </div>
          <button class="btn btn-outline btn-block" data-testid="range-probe-blocks" disabled={made} onClick={() => ranges.makeBlocks()}>
            Make blocks from these ranges
          </button>
        </>
      )}
    </details>
  );
}
