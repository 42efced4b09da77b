// "Bulk values": random values over a range of a table, and registers that count up at
// every tick of the playing simulation.
import { usePage, useUi } from '../shell/context';
import type { SlaveArea } from '../wire';
import { BULK_AREAS, areaPlural } from './bulkValues';

function BulkField({ field, label, placeholder }: { field: 'first' | 'last' | 'seed'; label: string; placeholder: string }) {
  const { simulator } = usePage();
  const value = useUi((s) => s.sim.bulk[field]);
  return (
    <label class="bulk-field">
      <span class="muted">{label}</span>
      <input
        class="mono"
        data-testid={`bulk-${field}`}
        placeholder={placeholder}
        inputMode="numeric"
        value={value}
        onInput={(e) => simulator.editBulk({ [field]: e.currentTarget.value })}
      />
    </label>
  );
}

export function BulkValuesPanel() {
  const { simulator } = usePage();
  const bulk = useUi((s) => s.sim.bulk);
  const counting = useUi((s) => s.sim.counting);
  const running = useUi((s) => s.sim.running);
  return (
    <div class="bulk-values" data-testid="bulk-values">
      <h3>Bulk Values</h3>
      <div class="bulk-row">
        <select
          data-testid="bulk-area"
          aria-label="Table"
          value={bulk.area}
          onChange={(e) => simulator.editBulk({ area: e.currentTarget.value as SlaveArea })}
        >
          {BULK_AREAS.map((a) => (
            <option key={a} value={a}>
              {areaPlural(a)}
            </option>
          ))}
        </select>
      </div>
      <div class="bulk-row">
        <BulkField field="first" label="First" placeholder="0" />
        <BulkField field="last" label="Last" placeholder="end" />
        <BulkField field="seed" label="Seed" placeholder="0" />
      </div>
      <p class="bulk-hint muted">Empty first and last: the whole table.</p>
      <div class="bulk-row bulk-actions">
        <button class="btn btn-outline" data-testid="bulk-randomise" onClick={() => void simulator.randomise()}>
          Randomise
        </button>
        <button
          class="btn btn-outline"
          data-testid="bulk-count-up"
          disabled={!running}
          title={running ? 'Add 1 to these registers at every tick' : 'Play the simulation to count registers up'}
          onClick={() => void simulator.countUp()}
        >
          Count up each tick
        </button>
      </div>
      {counting > 0 && (
        <div class="bulk-row bulk-counting" data-testid="bulk-counting">
          <span class="muted">
            {counting} {counting === 1 ? 'range counts' : 'ranges count'} up
          </span>
          <button class="btn btn-outline" data-testid="bulk-stop-counting" onClick={() => void simulator.stopCounting()}>
            Stop counting
          </button>
        </div>
      )}
    </div>
  );
}
