// The slave's registers read through the loaded template's layout, one row per
// definition, with a lock per row.
import { usePage, useUi } from '../shell/context';
import { buildDecodedRows, profileRangeText } from './decodedRows';
import { setpointHint } from './deviceTemplates';

/** Drawn from the slave's registers as its refresh loop last read them (index = address). */
export function DecodedTable() {
  const { simulator } = usePage();
  const template = useUi((s) => s.sim.template);
  const registers = useUi((s) => s.slaveRegisters);
  const locked = useUi((s) => s.sim.locked);
  if (!template) return null;
  const rows = buildDecodedRows(template, registers);
  return (
    <div class="decoded-wrap" data-testid="decoded-table">
      <div class="decoded-head muted" data-testid="decoded-range">
        {profileRangeText(template)}
      </div>
      <table class="tag-table decoded-table">
        <thead>
          <tr>
            <th class="d-name">Name</th>
            <th class="d-addr">Addr</th>
            <th class="d-raw">Raw (Hex)</th>
            <th class="d-dec">Decimal</th>
            <th class="d-type">Type</th>
            <th class="d-value">Decoded</th>
            <th class="d-lock">Lock</th>
          </tr>
        </thead>
        <tbody>
          {rows.map((row, i) => {
            const on = locked.includes(i);
            const hint = setpointHint(template.registers[i]!);
            return (
              <tr key={i} class={i % 2 ? 'odd' : ''} data-testid="decoded-row">
                <td class="d-name" title={hint ? `${row.name}. ${hint}` : row.name}>
                  {row.name}
                  {hint && (
                    <span class="setpoint-mark" data-testid="decoded-setpoint">
                      set
                    </span>
                  )}
                </td>
                <td class="d-addr mono">{row.address}</td>
                <td class="d-raw mono" title={row.raw}>
                  {row.raw}
                </td>
                <td class="d-dec mono muted" title={row.decimalsText}>
                  {row.decimalsText}
                </td>
                <td class="d-type" title={row.type}>
                  {row.type}
                </td>
                {/* The raw words again, shown under the value where their column gives way. */}
                <td class="d-value mono" title={row.decoded} data-raw={row.raw}>
                  {row.decoded}
                </td>
                <td class="d-lock">
                  <button
                    class={`lock-btn ${on ? 'on' : ''}`}
                    data-testid="decoded-lock"
                    data-locked={on ? 'true' : 'false'}
                    title={on ? 'Unlock' : 'Lock'}
                    onClick={() => void simulator.toggleLock(i)}
                  >
                    {on ? '🔒' : '🔓'}
                  </button>
                </td>
              </tr>
            );
          })}
        </tbody>
      </table>
    </div>
  );
}
