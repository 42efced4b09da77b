// "Read Blocks": the list of what the master polls, its editor, and the CSV exchange.
import { useRef } from 'preact/hooks';
import { useSaveFile } from '../log/useSaveFile';
import { usePage, useUi } from '../shell/context';
import {
  addBlock,
  cancelEditing,
  chooseArea,
  editBlockFields,
  importBlocks,
  moveBlock,
  saveEditing,
  startEditing,
} from './actions';
import { displayAddress, readStart } from './addresses';
import { BLOCK_AREAS, BLOCK_TYPES, blockDetail, blockRange, isBitArea, ORDER_LABELS, readUnit, SESSION, WORD_ORDERS } from './blocks';
import { BLOCKS_CSV_FILE, blocksToCsv, MAX_BLOCKS_CSV_BYTES, readBlocksCsv } from './blocksCsv';
import { formatCount } from '../shared/count';

/** Under the Start field: the offset it names and the 1-based address of it, or why it names none. */
function StartHint({ id }: { id: string }) {
  const f = useUi((s) => s.blockEditor);
  const oneBased = useUi((s) => s.oneBased);
  const start = readStart(f.start, f.area, oneBased);
  const unit = readUnit(f.unit);
  const text = !start.ok ? start.error : !unit.ok ? unit.error : `offset ${start.offset} · 1-based ${displayAddress(start.offset, f.area, true)}`;
  return (
    <div class={`start-hint mono small ${start.ok && unit.ok ? 'muted' : 'danger'}`} data-testid={`block-${id}-offset`}>
      {text}
    </div>
  );
}

function BlockFields({ editing }: { editing: boolean }) {
  const { store } = usePage();
  const f = useUi((s) => s.blockEditor);
  const oneBased = useUi((s) => s.oneBased);
  const set = (patch: Parameters<typeof editBlockFields>[1]) => editBlockFields(store, patch);
  const submit = () => (editing ? saveEditing(store) : addBlock(store));
  // Enter in any field of the form confirms it, the type and area lists too; on a
  // button it is that button's own click. Esc leaves an inline edit unchanged.
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.key === 'Enter' && !(e.target instanceof HTMLButtonElement)) {
      e.preventDefault();
      submit();
    } else if (e.key === 'Escape' && editing) {
      e.preventDefault();
      cancelEditing(store);
    }
  };
  const id = editing ? 'edit' : 'add';
  return (
    <div class="block-form" data-testid={`block-${id}-form`} onKeyDown={onKeyDown}>
      <input data-testid={`block-${id}-name`} placeholder="Block name" value={f.name} onInput={(e) => set({ name: e.currentTarget.value })} />
      <div class="pair">
        <input
          data-testid={`block-${id}-start`}
          class="mono"
          placeholder={oneBased ? 'Address' : 'Offset'}
          title={oneBased ? 'The 1-based address (40001 is holding offset 0), or an offset as 0x…' : 'The offset from 0, or 0x… in hex'}
          value={f.start}
          onInput={(e) => set({ start: e.currentTarget.value })}
        />
        <input data-testid={`block-${id}-qty`} class="mono" placeholder="Qty" value={f.quantity} onInput={(e) => set({ quantity: e.currentTarget.value })} />
      </div>
      <StartHint id={id} />
      <div class="pair">
        <select data-testid={`block-${id}-type`} value={f.type} onChange={(e) => set({ type: e.currentTarget.value })}>
          {BLOCK_TYPES.map((t) => (
            <option key={t} value={t} disabled={isBitArea(f.area) !== (t === 'bool')}>
              {t}
            </option>
          ))}
        </select>
        <select data-testid={`block-${id}-area`} value={f.area} onChange={(e) => chooseArea(store, e.currentTarget.value)}>
          {BLOCK_AREAS.map((a) => (
            <option key={a} value={a}>
              {a}
            </option>
          ))}
        </select>
      </div>
      <select data-testid={`block-${id}-order`} title="Word order" value={f.order} onChange={(e) => set({ order: e.currentTarget.value })}>
        <option value={SESSION}>Word order: session</option>
        {WORD_ORDERS.map((o) => (
          <option key={o} value={o}>
            Word order: {ORDER_LABELS[o]}
          </option>
        ))}
      </select>
      <input
        data-testid={`block-${id}-unit`}
        class="mono"
        title="Unit id, 0–255 (empty: the session's)"
        placeholder="Unit id: session"
        value={f.unit}
        onInput={(e) => set({ unit: e.currentTarget.value })}
      />
      {editing ? (
        <div class="pair">
          <button class="btn" data-testid="block-save" onClick={() => saveEditing(store)}>
            Save
          </button>
          <button class="btn btn-outline" data-testid="block-cancel" onClick={() => cancelEditing(store)}>
            Cancel
          </button>
        </div>
      ) : (
        <button class="btn btn-block" data-testid="block-add" onClick={() => addBlock(store)}>
          + Add Block
        </button>
      )}
    </div>
  );
}

export function BlockEditor() {
  const { store } = usePage();
  const blocks = useUi((s) => s.blocks);
  const oneBased = useUi((s) => s.oneBased);
  const editing = useUi((s) => s.blockEditor.editing);
  const chooser = useRef<HTMLInputElement>(null);

  const saving = useSaveFile();
  const exportCsv = () => void saving.save('Export blocks as CSV', BLOCKS_CSV_FILE, blocksToCsv(blocks));
  const onChosen = async (input: HTMLInputElement) => {
    const file = input.files?.[0];
    // Cleared so that choosing the same file again is a change too.
    input.value = '';
    if (!file) return;
    if (file.size > MAX_BLOCKS_CSV_BYTES) {
      importBlocks(store, { ok: false, error: `${formatCount(file.size)} bytes, more than a block list holds (1 MiB)` }, file.name);
      return;
    }
    importBlocks(store, readBlocksCsv(await file.text()), file.name);
  };

  return (
    <section class="blocks" data-testid="block-editor">
      <div class="panel-head">
        <h3>Read Blocks</h3>
        <div class="row">
          <button class="mini" data-testid="csv-import" title="Import CSV" onClick={() => chooser.current?.click()}>
            CSV+
          </button>
          {blocks.length > 0 && (
            <button class="mini" data-testid="csv-export" title="Export CSV" onClick={exportCsv}>
              CSV↓
            </button>
          )}
          {saving.notice && (
            <span class="log-notice" data-testid="blocks-notice" title={saving.notice}>
              {saving.notice}
            </span>
          )}
          {blocks.length > 1 && (
            <button
              class="mini"
              data-testid="blocks-remove-all"
              title="Remove all blocks"
              onClick={() => store.set({ confirm: { kind: 'remove-all-blocks', count: blocks.length } })}
            >
              Clear
            </button>
          )}
          <input
            ref={chooser}
            class="file-input"
            data-testid="csv-file"
            type="file"
            accept=".csv"
            tabIndex={-1}
            onChange={(e) => void onChosen(e.currentTarget)}
          />
        </div>
      </div>
      <ul class="block-list" data-testid="block-list">
        {blocks.map((b, i) =>
          editing === i ? (
            <li key={`edit-${i}`} class="block-row editing">
              <BlockFields editing />
            </li>
          ) : (
            <li key={i} class="block-row" data-testid="block-row">
              <div class="block-top">
                <div class="block-name">{b.name}</div>
                <div class="block-buttons">
                  <button class="mini" title="Move up" disabled={i === 0} onClick={() => moveBlock(store, i, -1)}>
                    ▲
                  </button>
                  <button class="mini" title="Move down" disabled={i === blocks.length - 1} onClick={() => moveBlock(store, i, 1)}>
                    ▼
                  </button>
                  <button class="mini" title="Edit" onClick={() => startEditing(store, i)}>
                    ✎
                  </button>
                  <button class="mini" title="Remove" data-testid="block-remove" onClick={() => store.set({ confirm: { kind: 'remove-block', index: i, name: b.name } })}>
                    ×
                  </button>
                </div>
              </div>
              <div class="block-range mono muted" title={blockRange(b, oneBased)}>
                {blockRange(b, oneBased)}
              </div>
              <div class="block-detail mono muted" data-testid="block-detail" title={blockDetail(b, oneBased)}>
                {blockDetail(b, oneBased)}
              </div>
            </li>
          ),
        )}
      </ul>
      {editing === null && <BlockFields editing={false} />}
    </section>
  );
}
