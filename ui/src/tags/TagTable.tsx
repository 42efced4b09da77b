// The polled values as a table: block tabs, sortable columns, the highlighted row (moved
// by a click or the arrow keys), Enter or a double-click on a value to write it, a
// double-click or F2 on a name to rename it, double-click copy of the other cells, and
// the trend toggle of each row.
import { Component } from 'preact';
import { useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { NO_VALUE } from '../shared/format';
import { sortByText } from '../shared/naturalSort';
import { measureApplied } from '../shared/perf';
import type { TableColumn } from './tableState';
import { usePage, useUi } from '../shell/context';
import { toggleDeviceTrend, trendedTags } from '../devices/deviceTrends';
import { isPinned, togglePin } from '../devices/watch';
import { displayAddress } from '../blocks/addresses';
import { DecodeView } from './DecodeView';
import { buildRows, type TagRow } from './rows';
import { useRowWindow } from '../shared/useRowWindow';
import { SpacerRow } from '../shared/views/SpacerRow';
import { renameTagInStore } from './labelActions';
import { rowAfterKey, rowMatches, writeTargetOf } from './rowKeys';

const COLUMNS: { key: TableColumn; label: string; class: string }[] = [
  { key: 'name', label: 'Name', class: 'c-name' },
  { key: 'address', label: 'Addr', class: 'c-addr' },
  { key: 'hex', label: 'Hex', class: 'c-hex' },
  { key: 'type', label: 'Type', class: 'c-type' },
  { key: 'value', label: 'Value', class: 'c-value' },
  { key: 'trend', label: '⊕', class: 'c-trend' },
];

// Tables longer than this draw only the rows in view: a poll of a thousand tags then
// re-renders a few dozen rows instead of all of them.
const WINDOWED_FROM = 150;

function cellText(row: TagRow, column: TableColumn): string | undefined {
  return column === 'trend' ? undefined : row[column];
}

interface RowProps {
  row: TagRow;
  position: number;
  highlighted: boolean;
  trended: boolean;
  pinned: boolean;
  onPin: (name: string) => void;
  onClick: (row: TagRow, position: number) => void;
  onOpen: (row: TagRow, position: number) => void;
  onCopy: (text: string) => void;
  onTrend: (name: string) => void;
  onDecode: (row: TagRow, position: number) => void;
  renaming: boolean;
  /** Units follow decimal values; raw words have none. */
  withUnit: boolean;
  onRename: (row: TagRow) => void;
  onRenamed: (row: TagRow, text: string | null) => string | null;
}

/** The name cell while it is edited: Enter or leaving keeps the name, Esc drops it. */
function NameField({ row, onDone }: { row: TagRow; onDone: (text: string | null) => string | null }) {
  const [error, setError] = useState<string | null>(null);
  const done = useRef(false);
  const finish = (text: string | null) => {
    if (done.current) return;
    const problem = onDone(text);
    if (problem === null) done.current = true;
    setError(problem);
  };
  return (
    <div class="name-field">
      <input
        class="mono"
        data-testid="tag-rename"
        aria-label={`New name of ${row.name}`}
        defaultValue={row.name}
        ref={(el) => {
          if (el && !done.current && document.activeElement !== el) {
            el.focus();
            el.select();
          }
        }}
        onClick={(e) => e.stopPropagation()}
        onDblClick={(e) => e.stopPropagation()}
        onKeyDown={(e) => {
          e.stopPropagation();
          if (e.key === 'Enter') finish(e.currentTarget.value);
          else if (e.key === 'Escape') finish(null);
        }}
        onBlur={(e) => finish(e.currentTarget.value)}
      />
      {error && (
        <div class="rename-error danger small" data-testid="tag-rename-error" role="alert">
          {error}
        </div>
      )}
    </div>
  );
}

// Rows redraw only when what they show changes: a poll that changes ten values of a
// thousand rows touches ten rows.
class Row extends Component<RowProps> {
  shouldComponentUpdate(next: RowProps) {
    const p = this.props;
    return (
      next.highlighted !== p.highlighted ||
      next.trended !== p.trended ||
      next.pinned !== p.pinned ||
      next.position !== p.position ||
      next.row.value !== p.row.value ||
      next.row.hex !== p.row.hex ||
      next.row.address !== p.row.address ||
      next.row.name !== p.row.name ||
      next.row.type !== p.row.type ||
      next.row.stale !== p.row.stale ||
      next.row.unit !== p.row.unit ||
      next.row.description !== p.row.description ||
      next.renaming !== p.renaming ||
      next.withUnit !== p.withUnit
    );
  }

  render({ row, position, highlighted, trended, pinned, onPin, onClick, onOpen, onCopy, onTrend, onDecode, renaming, withUnit, onRename, onRenamed }: RowProps) {
    const copy = (e: MouseEvent) => onCopy((e.currentTarget as HTMLElement).textContent ?? '');
    return (
      <tr
        class={`${position % 2 ? 'odd' : ''} ${highlighted ? 'highlight' : ''} ${row.stale ? 'stale' : ''}`}
        data-testid="tag-row"
        data-position={position}
        data-stale={row.stale ? 'true' : undefined}
        onClick={() => onClick(row, position)}
      >
        {renaming ? (
          <td class="c-name renaming">
            <NameField row={row} onDone={(text) => onRenamed(row, text)} />
          </td>
        ) : (
          <td
            class="c-name"
            data-testid="tag-name"
            title={row.description ? `${row.name} — ${row.description}` : row.name}
            onDblClick={() => onRename(row)}
          >
            {row.name}
            {row.description && <span class="muted small tag-description"> {row.description}</span>}
          </td>
        )}
        <td class="c-addr mono" onDblClick={copy}>{row.address}</td>
        <td
          class="c-hex mono decodable"
          title={`${row.hex} · click to decode`}
          data-testid="tag-hex"
          onClick={(e) => {
            e.stopPropagation();
            onDecode(row, position);
          }}
          onDblClick={copy}
        >
          {row.hex}
        </td>
        <td class="c-type" onDblClick={copy}>{row.type}</td>
        <td class="c-value mono" data-testid="tag-value" title={row.stale} onDblClick={() => onOpen(row, position)}>
          {row.value}
          {withUnit && row.unit && row.value !== NO_VALUE && <span class="muted tag-unit"> {row.unit}</span>}
        </td>
        <td class="c-trend">
          <button
            class={`trend-btn ${trended ? 'on' : ''}`}
            data-testid="trend-toggle"
            onClick={(e) => {
              e.stopPropagation();
              onTrend(row.name);
            }}
          >
            ⊕
          </button>
          <button
            class={`trend-btn pin-btn ${pinned ? 'on' : ''}`}
            data-testid="watch-pin"
            title={pinned ? 'Unpin from the Watch view' : 'Pin to the Watch view'}
            onClick={(e) => {
              e.stopPropagation();
              onPin(row.name);
            }}
          >
            {pinned ? '★' : '☆'}
          </button>
        </td>
      </tr>
    );
  }
}

function BlockTabs() {
  const { store } = usePage();
  const blocks = useUi((s) => s.blocks);
  const selected = useUi((s) => s.selectedBlock);
  const addressing = useUi((s) => s.addressing);
  if (blocks.length <= 1) return null;
  return (
    <div class="block-tabs" data-testid="block-tabs" role="tablist">
      {blocks.map((b, i) => (
        <button key={i} role="tab" class={`tab ${i === selected ? 'active' : ''}`} data-testid="block-tab" onClick={() => store.set({ selectedBlock: i })}>
          {b.name} <span class="mono muted small">{displayAddress(b.address, b.area, addressing)}</span>
        </button>
      ))}
    </div>
  );
}

export function TagTable() {
  const { store } = usePage();
  const blocks = useUi((s) => s.blocks);
  const readings = useUi((s) => s.session.readings);
  const wordOrder = useUi((s) => s.wordOrder);
  const readAt = useUi((s) => s.session.readAt);
  const polledAt = useUi((s) => s.session.polledAt);
  const format = useUi((s) => s.format);
  const addressing = useUi((s) => s.addressing);
  const selected = useUi((s) => s.selectedBlock);
  const trends = useUi((s) => s.trends);
  const sort = useUi((s) => s.tableSort);
  const highlighted = useUi((s) => s.highlightedRow);
  const decodeRow = useUi((s) => s.decodeRow);
  const tableRef = useRef<HTMLTableElement>(null);
  const find = useUi((s) => s.tagFind);
  const narrow = useUi((s) => s.narrow);
  const grouping = useUi((s) => s.grouping);
  const renaming = useUi((s) => s.renamingRow);

  const rows = useMemo(
    () => buildRows(blocks, readings, { format, addressing, wordOrder, grouping }, { readAt, polledAt }),
    [blocks, readings, readAt, polledAt, format, addressing, wordOrder, grouping],
  );
  const shown = useMemo(() => {
    // A search looks through every block, not the shown tab only.
    const own = find.trim() ? rows.filter((r) => rowMatches(r, find)) : blocks.length > 1 ? rows.filter((r) => r.blockIndex === selected) : rows;
    return sort ? sortByText(own, (r) => cellText(r, sort.column), sort.direction) : own;
  }, [rows, blocks.length, selected, sort, find]);
  const device = useUi((s) => s.selectedDevice);
  const pins = useUi((s) => s.watchPins);
  const trended = useMemo(() => trendedTags({ ...store.get(), trends, selectedDevice: device }), [trends, device, store]);

  // The scrolling element is the data area around the table, in either layout. Rows are
  // one line each; their height depends on the layout's font size.
  const range = useRowWindow({
    count: shown.length,
    scroller: (rows) => rows.closest('.data-area'),
    rowSelector: 'tr[data-testid=tag-row]',
    rowHeight: 22,
    initialHeight: 2000,
    windowFrom: WINDOWED_FROM,
    layout: narrow,
  });
  const drawn = range.first === 0 && range.end === shown.length ? shown : shown.slice(range.first, range.end);

  useLayoutEffect(() => {
    measureApplied();
  });

  const onHeader = (column: TableColumn) =>
    store.set((s) => ({
      tableSort: {
        column,
        direction: s.tableSort?.column === column && s.tableSort.direction === 'asc' ? 'desc' : 'asc',
      },
    }));
  const onClick = (_row: TagRow, position: number) => store.set({ highlightedRow: position });
  const onOpen = (row: TagRow, position: number) => {
    store.set({ highlightedRow: position, writeTarget: writeTargetOf(row) });
  };
  const onTrend = (name: string) => toggleDeviceTrend(store, name);
  const onPin = (name: string) => togglePin(store, name);
  // The Hex cell chooses its row for the decode view.
  const onDecode = (row: TagRow, position: number) => store.set({ highlightedRow: position, decodeRow: row.name });

  const onRename = (row: TagRow) => store.set({ renamingRow: row.key });
  const onRenamed = (row: TagRow, text: string | null) => {
    const problem = text === null ? null : renameTagInStore(store, row.blockIndex, row.tagIndex, text);
    if (problem === null) store.set({ renamingRow: null });
    return problem;
  };
  // F2 renames the highlighted row, as in a file manager or a spreadsheet.
  const onRenameKey = (e: KeyboardEvent) => {
    if (e.key !== 'F2' || highlighted === null || renaming !== null) return;
    const row = shown[highlighted];
    if (!row) return;
    e.preventDefault();
    onRename(row);
  };
  const fourWords = shown.some((r) => r.words.length >= 4);

  const onCopy = (text: string) => void navigator.clipboard?.writeText(text).catch(() => {});

  // The arrow keys, Page Up/Down, Home and End move the highlighted row; Enter writes it.
  const onKeyDown = (e: KeyboardEvent) => {
    if (e.target !== tableRef.current) return;
    const current = highlighted ?? -1;
    const next = rowAfterKey(e.key, current, shown.length);
    if (e.key === 'Enter' && current >= 0 && current < shown.length) {
      e.preventDefault();
      onOpen(shown[current]!, current);
      return;
    }
    if (next === null) return;
    e.preventDefault();
    store.set({ highlightedRow: next });
    const scroller = tableRef.current?.closest('.data-area');
    const row = tableRef.current?.querySelector(`tr[data-position="${next}"]`);
    if (row) row.scrollIntoView({ block: 'nearest' });
    else if (scroller) scroller.scrollTop = next * 22;
  };

  if (blocks.length === 0) {
    return (
      <div class="empty" data-testid="tag-table-empty">
        No data
      </div>
    );
  }
  return (
    <div class="tag-table-wrap" tabIndex={-1} onKeyDown={onRenameKey} data-testid="tag-table-wrap">
      <div class="table-head">
        <BlockTabs />
        <input
          class="tag-find"
          type="search"
          data-testid="tag-find"
          placeholder="Find tag (Ctrl+F)"
          aria-label="Find a tag by name or address"
          value={find}
          onInput={(e) => store.set({ tagFind: e.currentTarget.value, highlightedRow: null })}
          onKeyDown={(e) => {
            // Esc clears the search; Enter or ↓ goes on to the rows found.
            if (e.key === 'Escape') store.set({ tagFind: '' });
            else if (e.key === 'Enter' || e.key === 'ArrowDown') {
              e.preventDefault();
              store.set({ highlightedRow: 0 });
              tableRef.current?.focus();
            }
          }}
        />
      </div>
      <table
        ref={tableRef}
        class={`tag-table addr-${addressing} fmt-${format} ${fourWords ? 'four-words' : ''}`}
        data-testid="tag-table"
        tabIndex={0}
        aria-label="Polled values: arrow keys choose a row, Enter writes it"
        onKeyDown={onKeyDown}
        onFocus={() => highlighted === null && shown.length > 0 && store.set({ highlightedRow: 0 })}
      >
        <thead>
          <tr>
            {COLUMNS.map((c) => (
              <th key={c.key} class={c.class} data-testid={`sort-${c.key}`} onClick={() => onHeader(c.key)}>
                {c.label}
                {sort?.column === c.key && <span class="accent sort-mark">{sort.direction === 'asc' ? ' ▲' : ' ▼'}</span>}
              </th>
            ))}
          </tr>
        </thead>
        <tbody ref={range.rowsRef}>
          <SpacerRow height={range.topSpace} />
          {drawn.map((row, i) => {
            const position = range.first + i;
            return (
              <Row
                key={row.key}
                row={row}
                position={position}
                highlighted={position === highlighted}
                trended={trended.has(row.name)}
                pinned={isPinned(pins, device, row.name)}
                onPin={onPin}
                onClick={onClick}
                onOpen={onOpen}
                onCopy={onCopy}
                onTrend={onTrend}
                onDecode={onDecode}
                renaming={renaming === row.key}
                withUnit={format === 'dec'}
                onRename={onRename}
                onRenamed={onRenamed}
              />
            );
          })}
          <SpacerRow height={range.bottomSpace} />
        </tbody>
      </table>
      {decodeRow !== null && <DecodeView rows={rows} name={decodeRow} onClose={() => store.set({ decodeRow: null })} />}
    </div>
  );
}
