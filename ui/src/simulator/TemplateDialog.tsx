// "Custom Device Template": a name and register rows (name, unit, start value and
// range); the other members keep the defaults of a new row.
import { Modal } from '../shared/views/Modal';
import { NumberInput } from '../shared/views/NumberField';
import { usePage, useUi } from '../shell/context';
import { editorNumber } from './deviceTemplates';

const NUMBER_FIELDS = [
  ['initial', 'Init'],
  ['min', 'Min'],
  ['max', 'Max'],
] as const;

export function TemplateDialog() {
  const { simulator } = usePage();
  const dialog = useUi((s) => s.sim.dialog);
  const canSave = dialog.name !== '' && dialog.definitions.length > 0;
  return (
    <Modal onClose={simulator.closeDialog} testId="template-dialog" class="template-dialog">
      <h2>Custom Device Template</h2>
      <div class="template-dialog-body">
        <label class="field">
          <span class="field-label">Template Name</span>
          <input data-testid="template-name" placeholder="My Device" value={dialog.name} onInput={(e) => simulator.setDialogName(e.currentTarget.value)} />
        </label>
        <h3>Registers</h3>
        {dialog.definitions.length > 0 && (
          <div class="def-row def-head" aria-hidden="true">
            {['Name', 'Unit', 'Init', 'Min', 'Max', ''].map((label) => (
              <span key={label}>{label}</span>
            ))}
          </div>
        )}
        {dialog.definitions.map((d, i) => (
          <div key={i} class="def-row" data-testid="def-row">
            <input data-testid="def-name" placeholder="Name" value={d.name} onInput={(e) => simulator.editDefinition(i, { name: e.currentTarget.value })} />
            <input data-testid="def-unit" placeholder="Unit" value={d.unit} onInput={(e) => simulator.editDefinition(i, { unit: e.currentTarget.value })} />
            {NUMBER_FIELDS.map(([key, label]) => (
              <NumberInput
                key={key}
                class="mono"
                inputMode="decimal"
                testId={`def-${key}`}
                placeholder={label}
                title={label}
                value={d[key]}
                parse={editorNumber}
                onChange={(n) => simulator.editDefinition(i, { [key]: n })}
              />
            ))}
            <button class="mini def-remove" data-testid="def-remove" title="Remove" onClick={() => simulator.removeDefinition(i)}>
              ×
            </button>
          </div>
        ))}
        <button class="btn btn-outline btn-block" data-testid="def-add" onClick={simulator.addDefinition}>
          + Add Register
        </button>
      </div>
      <div class="pair">
        <button class={`btn ${canSave ? '' : 'faded'}`} data-testid="template-save" disabled={!canSave} onClick={simulator.saveTemplate}>
          Save Template
        </button>
      </div>
    </Modal>
  );
}
