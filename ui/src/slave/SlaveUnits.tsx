// The running slave's units: one button per unit served (it chooses whose tables the
// register view shows), a remove button beside each while there are several, and a field
// to serve one more.
import { useState } from 'preact/hooks';
import { NumberInput } from '../shared/views/NumberField';
import { FieldError } from '../shared/views/FieldError';
import { usePage, useUi } from '../shell/context';
import { shownUnit } from '../shell/appState';
import { addUnitError } from './slaveUnits';

/** The lowest id not served yet, as the field's first offer. */
const nextFree = (ids: readonly number[]) => {
  let id = 1;
  while (ids.includes(id) && id < 247) id++;
  return id;
};

export function SlaveUnits() {
  const { slave } = usePage();
  const units = useUi((s) => s.slaveUnits);
  const shown = useUi(shownUnit);
  const ids = units.map((u) => u.unitId);
  const [typed, setTyped] = useState<number | null>(null);
  const next = typed ?? nextFree(ids);
  const error = typed === null ? null : addUnitError(units, typed);
  const add = () => {
    if (error) return;
    setTyped(null);
    void slave.addUnit(next);
  };
  return (
    <section class="group slave-units" data-testid="slave-units">
      <h3>{`Units (${units.length})`}</h3>
      <ul class="slave-unit-list" role="listbox" aria-label="Units served">
        {units.map((u) => (
          <li key={u.unitId} class={u.unitId === shown ? 'on' : undefined}>
            <button
              class="slave-unit"
              role="option"
              aria-selected={u.unitId === shown}
              data-testid={`slave-unit-${u.unitId}`}
              onClick={() => slave.selectUnit(u.unitId)}
            >
              {`Unit ${u.unitId}`}
              <span class="muted small">{` · ${u.registerCount} regs`}</span>
            </button>
            {units.length > 1 && (
              <button
                class="chip-x"
                title={`Remove unit ${u.unitId}`}
                data-testid={`slave-unit-remove-${u.unitId}`}
                onClick={() => void slave.removeUnit(u.unitId)}
              >
                ×
              </button>
            )}
          </li>
        ))}
      </ul>
      <div class="slave-unit-add">
        <NumberInput
          testId="slave-unit-new"
          value={next}
          inputMode="numeric"
          title="Unit ID of the unit to add (1–247)"
          invalid={error !== null}
          onChange={setTyped}
        />
        <button class="btn btn-outline" data-testid="slave-unit-add" disabled={error !== null} onClick={add}>
          Add unit
        </button>
      </div>
      <FieldError testId="slave-unit-error" error={error} />
    </section>
  );
}
