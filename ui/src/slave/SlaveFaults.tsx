// The shown unit's faults: choose a kind, give its value, Set; the faults set are listed
// with a button to clear each, and Clear all. What each does is said in the log.
import { useState } from 'preact/hooks';
import { NumberInput } from '../shared/views/NumberField';
import { FieldError } from '../shared/views/FieldError';
import { Segmented } from '../shared/views/Segmented';
import { usePage, useUi } from '../shell/context';
import { shownUnit } from '../shell/appState';
import { faultArgs, INITIAL_FAULT_DRAFT, PAGE_FAULT_KINDS, type FaultDraft } from './slaveFaults';

const NO_FAULTS: readonly never[] = [];

const FIELDS: Record<string, { key: keyof FaultDraft; label: string; unit: string }[]> = {
  delay: [{ key: 'delayMs', label: 'Answer after', unit: 'ms' }],
  drop: [{ key: 'dropPercent', label: 'Leave unanswered', unit: '%' }],
  exception: [
    { key: 'code', label: 'Code', unit: '' },
    { key: 'fn', label: 'Function (0: all)', unit: '' },
  ],
  busy: [{ key: 'busySeconds', label: 'Busy after a write', unit: 's' }],
};

export function SlaveFaults() {
  const { slave } = usePage();
  const unit = useUi(shownUnit);
  const faults = useUi((s) => (unit === null ? NO_FAULTS : (s.slaveFaults[unit] ?? NO_FAULTS)));
  const [draft, setDraft] = useState<FaultDraft>(INITIAL_FAULT_DRAFT);
  const args = faultArgs(draft);
  const error = typeof args === 'string' ? args : null;
  return (
    <section class="group slave-faults" data-testid="slave-faults">
      <h3>{`Faults${unit === null ? '' : ` · unit ${unit}`}`}</h3>
      <Segmented
        segments={PAGE_FAULT_KINDS.map((k) => ({ value: k.kind, label: k.label }))}
        value={draft.kind}
        testId="slave-fault-kind"
        onChange={(kind) => setDraft({ ...draft, kind })}
      />
      <div class="slave-fault-fields">
        {(FIELDS[draft.kind] ?? []).map((f) => (
          <label key={f.key}>
            <span class="muted small">{f.label}</span>
            <NumberInput
              testId={`slave-fault-${f.key}`}
              value={draft[f.key] as number}
              inputMode="decimal"
              invalid={error !== null}
              onChange={(v) => setDraft({ ...draft, [f.key]: v })}
            />
            {f.unit && <span class="muted small">{f.unit}</span>}
          </label>
        ))}
        <button class="btn btn-outline" data-testid="slave-fault-set" disabled={error !== null} onClick={() => void slave.setFault(draft)}>
          Set
        </button>
      </div>
      <FieldError testId="slave-fault-error" error={error} />
      {faults.length === 0 ? (
        <p class="muted small" data-testid="slave-faults-none">
          No faults: every request is answered at once.
        </p>
      ) : (
        <ul class="slave-fault-list" data-testid="slave-fault-list">
          {faults.map((f) => (
            <li key={f.kind} data-testid={`slave-fault-${f.kind}`}>
              <span>{f.text}</span>
              <button class="chip-x" title={`Clear the ${f.kind} fault`} data-testid={`slave-fault-clear-${f.kind}`} onClick={() => void slave.clearFaults(f.kind)}>
                ×
              </button>
            </li>
          ))}
          <li>
            <button class="btn btn-outline" data-testid="slave-fault-clear-all" onClick={() => void slave.clearFaults()}>
              Clear all
            </button>
          </li>
        </ul>
      )}
    </section>
  );
}
