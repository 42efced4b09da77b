// The traffic monitor: the master's requests and answers from the store's ring, drawn
// only where the list is scrolled to (a fixed row height, spacers for the rest), so a
// fast poll costs a few rows per batch however long the list is. A clicked row shows
// its frame's bytes below; the rows export as CSV and their frames as a capture.
import { Component } from 'preact';
import { useState } from 'preact/hooks';
import { deviceEnds, rowsOfFilter } from '../devices/byDevice';
import { DeviceFilter } from '../devices/DeviceFilter';
import { responseTimeText } from '../shared/format';
import { useRowWindow } from '../shared/useRowWindow';
import { SpacerRow } from '../shared/views/SpacerRow';
import { usePage, useUi, useUiAtMost } from '../shell/context';
import { VIEW_REDRAW_MS } from '../shared/store';
import { longTime } from './eventLogCsv';
import { useSaveFile } from './useSaveFile';
import { frameParts } from './frames';
import { clearTraffic } from './traffic';
import { devicesCapture, RTU_CAPTURE_NOTE, trafficCaptureFileName, trafficCsvFileName, trafficCsvText } from './trafficExport';
import { functionCodeName, trafficHeaderText } from './trafficNames';
import { isFailure, type TrafficRow } from './trafficRows';

function outcomeText(r: TrafficRow): string {
  if (r.sent) return '';
  if (isFailure(r)) return r.text || r.outcome!;
  return r.responseUs > 0 ? responseTimeText(r.responseUs) : '';
}

interface RowProps {
  seq: number;
  row: TrafficRow;
  /** The device's name, while several are in the list. */
  device: string | null;
  selected: boolean;
  onPick: (seq: number) => void;
}

// A row never changes once received: it redraws only when it is picked or let go.
class Row extends Component<RowProps> {
  shouldComponentUpdate(next: RowProps) {
    return next.seq !== this.props.seq || next.selected !== this.props.selected;
  }

  render({ seq, row: r, device, selected, onPick }: RowProps) {
    const failed = isFailure(r);
    return (
      <tr class={`${r.sent ? 'sent' : 'received'} ${selected ? 'selected' : ''}`} data-testid="traffic-row" data-outcome={r.outcome ?? undefined} onClick={() => onPick(seq)}>
        <td class="muted">{longTime(r.timestamp)}</td>
        {device !== null && <td class="t-device">{device}</td>}
        <td class={r.sent ? 'dir-tx' : 'dir-rx'}>{r.sent ? '→' : '←'}</td>
        <td>{r.unitId ?? ''}</td>
        <td>{functionCodeName(r.functionCode)}</td>
        <td>{r.address}</td>
        <td>{r.length}</td>
        <td class={`traffic-result ${failed ? 'danger' : 'muted'}`} title={failed ? r.text : undefined}>
          <div>{outcomeText(r)}</div>
        </td>
        <td class="traffic-data" title={r.data}>
          <div>{r.data}</div>
        </td>
      </tr>
    );
  }
}

function FrameView({ row, onClose }: { row: TrafficRow; onClose: () => void }) {
  const parts = frameParts(row.frame, row.medium ?? 'tcp');
  return (
    <div class="frame-view mono" data-testid="traffic-frame">
      <span class="frame-title">
        {row.sent ? 'Sent' : 'Received'} · {row.frame.length} bytes
      </span>
      {parts.length === 0 ? (
        <span class="muted">No bytes: {row.text || 'the back end sent none for this row'}</span>
      ) : (
        parts.map((p) => (
          <span key={p.label} class="frame-part" data-testid="traffic-frame-part">
            <span class="frame-label">{p.label}</span>
            <span class="frame-hex">{p.hex}</span>
          </span>
        ))
      )}
      <button class="mini frame-close" data-testid="traffic-frame-close" title="Close" onClick={onClose}>
        ✕
      </button>
    </div>
  );
}

export function TrafficMonitor() {
  const { store } = usePage();
  // Ten times a second is as fast as anyone reads it, whatever the poll rate.
  useUiAtMost((s) => s.trafficVersion, VIEW_REDRAW_MS);
  const ring = store.get().traffic;
  const filter = useUi((s) => s.deviceFilter);
  const several = useUi((s) => s.deviceOrder.length > 1);
  const names = useUi((s) => s.devices);
  // Filtered, the list is drawn over the positions of the device's rows.
  const shownAt = filter === null ? null : ring.slice().flatMap((r, i) => (r.device === filter ? [i] : []));
  const [autoScroll, setAutoScroll] = useState(true);
  const [selected, setSelected] = useState<number | null>(null);
  const narrow = useUi((s) => s.narrow);
  const total = shownAt ? shownAt.length : ring.size;
  const first = ring.firstSequence;
  const range = useRowWindow({
    count: total,
    scroller: (rows) => rows.closest('.traffic-body'),
    rowSelector: 'tr[data-testid=traffic-row]',
    rowHeight: 16,
    initialHeight: 300,
    overscan: 4,
    layout: narrow,
    follow: { on: autoScroll, onUserMoveUp: () => setAutoScroll(false) },
  });

  const pick = (seq: number) => setSelected((current) => (current === seq ? null : seq));
  const rows: { seq: number; row: TrafficRow }[] = [];
  for (let i = range.first; i < range.end; i++) {
    const at = shownAt ? shownAt[i]! : i;
    rows.push({ seq: first + at, row: ring.at(at)! });
  }
  const chosen = selected !== null && selected >= first ? ring.at(selected - first) : undefined;
  const serial = total > 0 && ring.at(shownAt ? shownAt[total - 1]! : total - 1)!.medium === 'rtu';

  const saving = useSaveFile();
  const exportCsv = () => void saving.save('Export traffic as CSV', trafficCsvFileName(Date.now()), trafficCsvText(rowsOfFilter(ring.slice(), filter)));
  const exportCapture = () =>
    void saving.save('Export traffic for Wireshark', trafficCaptureFileName(Date.now()), devicesCapture(rowsOfFilter(ring.slice(), filter), deviceEnds(store.get())));

  return (
    <section class="traffic" data-testid="traffic">
      <div class="panel-head">
        <h3 data-testid="traffic-count">{trafficHeaderText(total)}</h3>
        <div class="log-actions">
          <DeviceFilter />
          <label class="check">
            <input type="checkbox" data-testid="traffic-autoscroll" checked={autoScroll} onChange={(e) => setAutoScroll(e.currentTarget.checked)} />
            Auto-scroll
          </label>
          {saving.notice && (
            <span class="log-notice" data-testid="traffic-notice">
              {saving.notice}
            </span>
          )}
          {total > 0 && (
            <>
              <button class="mini" data-testid="traffic-export-csv" onClick={exportCsv}>
                CSV
              </button>
              <button class="mini" data-testid="traffic-export-pcapng" title={serial ? RTU_CAPTURE_NOTE : 'Capture for Wireshark'} onClick={exportCapture}>
                pcapng
              </button>
            </>
          )}
          <button
            class="mini"
            data-testid="traffic-clear"
            onClick={() => {
              setSelected(null);
              clearTraffic(store);
            }}
          >
            Clear
          </button>
        </div>
      </div>
      {serial && (
        <div class="traffic-note muted" data-testid="traffic-rtu-note">
          {RTU_CAPTURE_NOTE}
        </div>
      )}
      <div class="traffic-body mono">
        <table class="traffic-table">
          <thead>
            <tr>
              <th class="t-time">Time</th>
              {several && <th class="t-device">Device</th>}
              <th class="t-dir">Dir</th>
              <th class="t-unit">Unit</th>
              <th class="t-fc">FC</th>
              <th class="t-addr">Addr</th>
              <th class="t-len">Len</th>
              <th class="t-result">Result</th>
              <th>Data</th>
            </tr>
          </thead>
          <tbody ref={range.rowsRef}>
            <SpacerRow height={range.topSpace} />
            {rows.map(({ seq, row }) => (
              <Row key={seq} seq={seq} row={row} device={several ? (names[row.device]?.name ?? row.device) : null} selected={seq === selected} onPick={pick} />
            ))}
            <SpacerRow height={range.bottomSpace} />
          </tbody>
        </table>
      </div>
      {chosen && <FrameView row={chosen} onClose={() => setSelected(null)} />}
    </section>
  );
}
