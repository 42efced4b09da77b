// The preview of a register map before its blocks are taken: every row as it was read
// (the address's form, the offset, type, order, scale, unit), every refused row by line
// and reason, and how plain numbers in the address column count.
import { ADDRESS_MODE_LABELS, ADDRESS_MODES, type AddressMode } from '../blocks/addresses';
import { ORDER_LABELS } from '../blocks/blocks';
import { formatCount } from '../shared/count';
import { Modal } from '../shared/views/Modal';
import { Segmented } from '../shared/views/Segmented';
import { usePage, useUi } from '../shell/context';
import { closeMapImport, previewOf, takeMap } from './actions';

const PLAIN = ADDRESS_MODES.map((value: AddressMode) => ({ value, label: ADDRESS_MODE_LABELS[value] }));
// A preview is for reading, not for thousands of rows: the rest are counted.
const SHOWN_ROWS = 200;

export function MapPreview() {
  const { store } = usePage();
  const m = useUi((s) => s.mapImport);
  if (!m) return null;
  const read = previewOf(m);
  const close = () => closeMapImport(store);
  return (
    <Modal onClose={close} testId="map-preview" class="map-preview">
      <h2>Register map: {m.source}</h2>
      {read.error ? (
        <p class="danger" data-testid="map-error" role="alert">
          {read.error}
        </p>
      ) : (
        <>
          {m.text !== undefined && (
            <div class="map-plain">
              <span class="field-label">Plain numbers are</span>
              <Segmented segments={PLAIN} value={read.plain} onChange={(plain) => store.set({ mapImport: { ...m, plain } })} testId="map-plain" class="mono-seg" />
            </div>
          )}
          <p class="muted small" data-testid="map-summary">
            {formatCount(read.rows.length)} rows read{read.refused.length > 0 ? `, ${formatCount(read.refused.length)} refused` : ''}
          </p>
          <div class="map-rows">
            <table class="map-table" data-testid="map-table">
              <thead>
                <tr>
                  <th>Line</th>
                  <th>Name</th>
                  <th>Read as</th>
                  <th>Type</th>
                  <th>Order</th>
                  <th>Scale</th>
                  <th>Unit</th>
                </tr>
              </thead>
              <tbody>
                {read.rows.slice(0, SHOWN_ROWS).map((r) => (
                  <tr key={r.line} data-testid="map-row" title={r.description}>
                    <td class="mono muted">{r.line}</td>
                    <td>{r.name}</td>
                    <td class="mono">{r.read}</td>
                    <td>{r.type}</td>
                    <td class="mono">{r.order === 'session' ? 'session' : ORDER_LABELS[r.order]}</td>
                    <td class="mono">{r.scale}</td>
                    <td>{r.unit}</td>
                  </tr>
                ))}
              </tbody>
            </table>
            {read.rows.length > SHOWN_ROWS && <p class="muted small">and {formatCount(read.rows.length - SHOWN_ROWS)} more rows</p>}
          </div>
          {read.refused.length > 0 && (
            <ul class="map-refused danger small" data-testid="map-refused">
              {read.refused.slice(0, SHOWN_ROWS).map((r) => (
                <li key={r.line} data-testid="map-refusal">
                  Line {r.line}: {r.reason}
                </li>
              ))}
            </ul>
          )}
        </>
      )}
      <div class="pair">
        <button class="btn btn-outline" data-testid="map-cancel" onClick={close}>
          Cancel
        </button>
        <button class="btn btn-outline" data-testid="map-replace" disabled={read.rows.length === 0} onClick={() => takeMap(store, 'replace')}>
          Replace blocks
        </button>
        <button class="btn" data-testid="map-add" disabled={read.rows.length === 0} onClick={() => takeMap(store, 'add')}>
          Add {read.rows.length > 0 ? formatCount(read.rows.length) : ''} tags
        </button>
      </div>
    </Modal>
  );
}
