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
import { BLOCK_AREAS, BLOCK_TYPES, blockDetail, blockRange, isBitArea, MAX_DECIMALS, ORDER_LABELS, readDecimals, readUnit, SESSION, WORD_ORDERS } from './blocks';
import { BLOCKS_CSV_FILE, blocksToCsv, MAX_BLOCKS_CSV_BYTES, readBlocksCsv } from './blocksCsv';
import { formatCount } from '../shared/count';
import { MapButtons, TemplateBlocks } from '../registerMap/MapButtons';
import { MapPreview } from '../registerMap/MapPreview';

/** Under the Start field: how it was read ("430770 → holding offset 30769") and the function, or why it names nothing. */
function StartHint({ id }: { id: string }) {
  const f = useUi((s) => s.blockEditor);
  const addressing = useUi((s) => s.addressing);
  const start = readStart(f.start, f.area, addressing);
  const unit = readUnit(f.unit);
  const decimals = readDecimals(f.decimals ?? '');
  const problem = !start.ok ? start.error : !unit.ok ? unit.error : !decimals.ok ? decimals.error : null;
  const text = problem ?? (start.ok ? `${start.said} · ${displayAddress(start.offset, f.area, 'one-based')}` : '');
  return (
    <div class={`start-hint mono small ${problem === null ? 'muted' : 'danger'}`} data-testid={`block-${id}-offset`} role={problem ? 'alert' : undefined}>
      {text}
    </div>
  );
}

function BlockFields({ editing }: { editing: boolean }) {
  const { store } = usePage();
  const f = useUi((s) => s.blockEditor);
  const addressing = useUi((s) => s.addressing);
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
          placeholder={addressing === 'offset' ? 'Offset' : 'Address'}
          title="Any form: an offset (30769), FC03 30770, 430770, or an offset in hex (0x7831)"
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
      <div class="pair">
        <input
          data-testid={`block-${id}-unit`}
          class="mono"
          title="Unit id, 0–255 (empty: the session's)"
          placeholder="Unit id"
          value={f.unit}
          onInput={(e) => set({ unit: e.currentTarget.value })}
        />
        <input
          data-testid={`block-${id}-decimals`}
          class="mono"
          title={`Decimals shown, 0–${MAX_DECIMALS} (empty: as many as the type and scale need)`}
          placeholder="Decimals"
          value={f.decimals ?? ''}
          onInput={(e) => set({ decimals: e.currentTarget.value })}
        />
      </div>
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
  const addressing = useUi((s) => s.addressing);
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
          <MapButtons />
        </div>
      </div>
      <TemplateBlocks />
      <MapPreview />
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
              <div class="block-range mono muted" title={blockRange(b, addressing)}>
                {blockRange(b, addressing)}
              </div>
              <div class="block-detail mono muted" data-testid="block-detail" title={blockDetail(b, addressing)}>
                {blockDetail(b, addressing)}
              </div>
            </li>
          ),
        )}
      </ul>
      {editing === null && <BlockFields editing={false} />}
    </section>
  );
}
