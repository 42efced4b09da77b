// The polled values as a table: block tabs, sortable columns, the highlighted row,
// double-click copy, and the trend toggle of each row.
import { Component } from 'preact';
import { useLayoutEffect, useMemo, useRef } from 'preact/hooks';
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

const COLUMNS: { key: TableColumn; label: string; class: string }[] = [
  { key: 'name', label: 'Name', class: 'c-name' },
  { key: 'address', label: 'Addr', class: 'c-addr' },
  { key: 'hex', label: 'Hex', class: 'c-hex' },
  { key: 'type', label: 'Type', class: 'c-type' },
  { key: 'value', label: 'Value', class: 'c-value' },
  { key: 'trend', label: '⊕', class: 'c-trend' },
];

// Long enough to tell a double-click (which copies) from a click (which opens the
// write dialog over the table, where the second click would land on its backdrop).
const DOUBLE_CLICK_MS = 250;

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
  onCopy: (text: string) => void;
  onTrend: (name: string) => void;
  onDecode: (row: TagRow, position: number) => void;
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
      next.row.stale !== p.row.stale
    );
  }

  render({ row, position, highlighted, trended, pinned, onPin, onClick, onCopy, onTrend, onDecode }: RowProps) {
    const copy = (e: MouseEvent) => onCopy((e.currentTarget as HTMLElement).textContent ?? '');
    return (
      <tr
        class={`${position % 2 ? 'odd' : ''} ${highlighted ? 'highlight' : ''} ${row.stale ? 'stale' : ''}`}
        data-testid="tag-row"
        data-stale={row.stale ? 'true' : undefined}
        onClick={() => onClick(row, position)}
      >
        <td class="c-name" title={row.name} onDblClick={copy}>{row.name}</td>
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
        <td class="c-value mono" title={row.stale} onDblClick={copy}>{row.value}</td>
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
  const oneBased = useUi((s) => s.oneBased);
  if (blocks.length <= 1) return null;
  return (
    <div class="block-tabs" data-testid="block-tabs" role="tablist">
      {blocks.map((b, i) => (
        <button key={i} role="tab" class={`tab ${i === selected ? 'active' : ''}`} data-testid="block-tab" onClick={() => store.set({ selectedBlock: i })}>
          {b.name} <span class="mono muted small">{displayAddress(b.address, b.area, oneBased)}</span>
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
  const oneBased = useUi((s) => s.oneBased);
  const selected = useUi((s) => s.selectedBlock);
  const trends = useUi((s) => s.trends);
  const sort = useUi((s) => s.tableSort);
  const highlighted = useUi((s) => s.highlightedRow);
  const decodeRow = useUi((s) => s.decodeRow);
  const pendingOpen = useRef<ReturnType<typeof setTimeout> | null>(null);
  const narrow = useUi((s) => s.narrow);

  const rows = useMemo(
    () => buildRows(blocks, readings, { format, oneBased, wordOrder }, { readAt, polledAt }),
    [blocks, readings, readAt, polledAt, format, oneBased, wordOrder],
  );
  const shown = useMemo(() => {
    const own = blocks.length > 1 ? rows.filter((r) => r.blockIndex === selected) : rows;
    return sort ? sortByText(own, (r) => cellText(r, sort.column), sort.direction) : own;
  }, [rows, blocks.length, selected, sort]);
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
  const onClick = (row: TagRow, position: number) => {
    store.set({ highlightedRow: position });
    if (pendingOpen.current) clearTimeout(pendingOpen.current);
    pendingOpen.current = setTimeout(() => {
      pendingOpen.current = null;
      store.set({
        writeTarget: {
          name: row.name,
          address: row.registerAddress,
          type: row.type,
          area: row.area,
          valueText: row.value === NO_VALUE ? '' : row.value,
          tag: row.tag,
        },
      });
    }, DOUBLE_CLICK_MS);
  };
  const onTrend = (name: string) => toggleDeviceTrend(store, name);
  const onPin = (name: string) => togglePin(store, name);
  // The Hex cell chooses its row for the decode view instead of opening the write dialog.
  const onDecode = (row: TagRow, position: number) => {
    if (pendingOpen.current) clearTimeout(pendingOpen.current);
    pendingOpen.current = null;
    store.set({ highlightedRow: position, decodeRow: row.name });
  };

  const onCopy = (text: string) => {
    if (pendingOpen.current) clearTimeout(pendingOpen.current);
    pendingOpen.current = null;
    void navigator.clipboard?.writeText(text).catch(() => {});
  };

  if (blocks.length === 0) {
    return (
      <div class="empty" data-testid="tag-table-empty">
        No data
      </div>
    );
  }
  return (
    <div class="tag-table-wrap">
      <BlockTabs />
      <table class={`tag-table ${oneBased ? 'one-based' : ''}`} data-testid="tag-table">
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
                onCopy={onCopy}
                onTrend={onTrend}
                onDecode={onDecode}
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
