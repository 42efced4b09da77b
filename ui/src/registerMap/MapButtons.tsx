// The register map's controls beside the block list: import a map (CSV), export one,
// and make blocks of a device template; each opens the preview first.
import { useRef } from 'preact/hooks';
import { appendLog } from '../log/log';
import { formatCount } from '../shared/count';
import { download } from '../shared/download';
import { usePage, useUi } from '../shell/context';
import { openMapImport } from './actions';
import { MAX_MAP_BYTES, REGISTER_MAP_FILE, registerMapToCsv } from './registerMapCsv';
import { templateLabel, templateRows } from './templateMap';

export function MapButtons() {
  const { store } = usePage();
  const blocks = useUi((s) => s.blocks);
  const addressing = useUi((s) => s.addressing);
  const chooser = useRef<HTMLInputElement>(null);

  const exportMap = () => {
    download(REGISTER_MAP_FILE, 'text/csv', registerMapToCsv(blocks, addressing));
    appendLog(store, 'info', `Exported the register map of ${formatCount(blocks.length)} blocks to CSV`);
  };
  const onChosen = async (input: HTMLInputElement) => {
    const file = input.files?.[0];
    input.value = '';
    if (!file) return;
    if (file.size > MAX_MAP_BYTES) {
      appendLog(store, 'error', `Cannot import ${file.name}: ${formatCount(file.size)} bytes, more than a register map holds (4 MiB); nothing was changed`);
      return;
    }
    openMapImport(store, { source: file.name, text: await file.text() });
  };
  return (
    <>
      <button class="mini" data-testid="map-import" title="Import a register map (CSV: name, address, type, order, scale, unit, description)" onClick={() => chooser.current?.click()}>
        Map+
      </button>
      {blocks.length > 0 && (
        <button class="mini" data-testid="map-export" title="Export the register map (CSV)" onClick={exportMap}>
          Map↓
        </button>
      )}
      <input ref={chooser} class="file-input" data-testid="map-file" type="file" accept=".csv,.txt" tabIndex={-1} onChange={(e) => void onChosen(e.currentTarget)} />
    </>
  );
}

function TemplateGroup({ label, templates }: { label: string; templates: readonly { id: string; label: string }[] }) {
  if (templates.length === 0) return null;
  return (
    <optgroup label={label}>
      {templates.map((t) => (
        <option key={t.id} value={t.id}>
          {t.label}
        </option>
      ))}
    </optgroup>
  );
}

/** "Load template as blocks…": the built-in templates load with their library chunk. */
export function TemplateBlocks() {
  const { store } = usePage();
  const custom = useUi((s) => s.customTemplates);
  const choose = async (select: HTMLSelectElement) => {
    const id = select.value;
    select.value = '';
    if (!id) return;
    const { findTemplate } = await import('../simulator/builtInTemplates');
    const template = findTemplate(id, store.get().customTemplates);
    if (template) openMapImport(store, { source: templateLabel(template), rows: templateRows(template) });
  };
  const onFocus = () => void import('../simulator/builtInTemplates').then((m) => store.set({ mapTemplates: m.BUILT_IN_TEMPLATES.map((t) => ({ id: t.id, label: templateLabel(t) })) }));
  const builtIn = useUi((s) => s.mapTemplates);
  return (
    <select class="template-blocks" data-testid="template-blocks" title="Load template as blocks: the names, units and types of a simulator template" value="" onFocus={onFocus} onPointerEnter={onFocus} onChange={(e) => void choose(e.currentTarget)}>
      <option value="">Template as blocks…</option>
      <TemplateGroup label="Built-in" templates={builtIn} />
      <TemplateGroup label="Custom" templates={custom.map((t) => ({ id: t.id, label: templateLabel(t) }))} />
    </select>
  );
}
