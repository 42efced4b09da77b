// The traffic monitor: the master's requests and answers while this tab is shown. Its
// list is its own (not the store's) and is discarded with the view, so records that
// arrive while another tab is shown are never kept.
import { useEffect, useLayoutEffect, useRef, useState } from 'preact/hooks';
import { usePage } from '../shell/context';
import type { TrafficLogEntry } from '../wire';
import { longTime } from './eventLogCsv';
import { watchTraffic } from './traffic';
import { appendTraffic, functionCodeName, isSentTraffic, trafficHeaderText } from './trafficNames';

export function TrafficMonitor() {
  const { backEnd } = usePage();
  const [records, setRecords] = useState<readonly TrafficLogEntry[]>([]);
  const [autoScroll, setAutoScroll] = useState(true);
  const body = useRef<HTMLDivElement>(null);

  useEffect(() => watchTraffic(backEnd.listen, (record) => setRecords((list) => appendTraffic(list, record))), [backEnd]);

  useLayoutEffect(() => {
    const el = body.current;
    if (autoScroll && el) el.scrollTop = el.scrollHeight;
  }, [records, autoScroll]);

  return (
    <section class="traffic" data-testid="traffic">
      <div class="panel-head">
        <h3 data-testid="traffic-count">{trafficHeaderText(records.length)}</h3>
        <div class="log-actions">
          <label class="check">
            <input type="checkbox" data-testid="traffic-autoscroll" checked={autoScroll} onChange={(e) => setAutoScroll(e.currentTarget.checked)} />
            Auto-scroll
          </label>
          <button class="mini" data-testid="traffic-clear" onClick={() => setRecords([])}>
            Clear
          </button>
        </div>
      </div>
      <div class="traffic-body mono" ref={body}>
        <table class="traffic-table">
          <thead>
            <tr>
              <th>Time</th>
              <th>Dir</th>
              <th>FC</th>
              <th>Addr</th>
              <th>Len</th>
              <th>Data</th>
            </tr>
          </thead>
          <tbody>
            {records.map((r, i) => {
              const sent = isSentTraffic(r);
              return (
                <tr key={i} class={sent ? 'sent' : 'received'} data-testid="traffic-row">
                  <td class="muted">{longTime(r.timestamp)}</td>
                  <td class={sent ? 'dir-tx' : 'dir-rx'}>{sent ? '→' : '←'}</td>
                  <td>{functionCodeName(r.function_code)}</td>
                  <td>{r.address}</td>
                  <td>{r.length}</td>
                  <td class="traffic-data" title={r.data}>
                    <div>{r.data}</div>
                  </td>
                </tr>
              );
            })}
          </tbody>
        </table>
      </div>
    </section>
  );
}
