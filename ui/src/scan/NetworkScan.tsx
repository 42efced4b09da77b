// "Network Scan": probe a /24 for an open Modbus TCP port and ask each what it is; a
// found host goes into the connection form with one click. Below it, the unit scan.
import { usePage, useUi } from '../shell/context';
import { foundHosts, hostLabel, isDevice } from './scanResults';
import { RangeProbe } from './RangeProbe';
import { UnitScan } from './UnitScan';
import './scan.css';

export function NetworkScan() {
  const { scanner, store } = usePage();
  const subnet = useUi((s) => s.scanSubnet);
  const scanning = useUi((s) => s.scanning);
  const results = useUi((s) => s.scanResults);
  const port = useUi((s) => s.scanPort);
  const progress = useUi((s) => s.scanProgress);
  const found = foundHosts(results);
  return (
    <section class="group" data-testid="network-scan">
      <h3>Network Scan</h3>
      <div class="row">
        <input
          data-testid="scan-subnet"
          class="mono"
          placeholder="192.168.1"
          value={subnet}
          onInput={(e) => store.set({ scanSubnet: e.currentTarget.value })}
        />
        <input
          data-testid="scan-port"
          class="mono scan-port"
          inputMode="numeric"
          aria-label="Port"
          value={port}
          onInput={(e) => store.set({ scanPort: e.currentTarget.value })}
        />
        <button class="btn scan-btn" data-testid="scan" disabled={scanning || subnet === ''} onClick={() => void scanner.scan()}>
          {scanning ? (progress ? `${progress.probed} / ${progress.total}` : '...') : 'Scan'}
        </button>
      </div>
      {found.length > 0 && (
        <>
          <div class="scan-list" data-testid="scan-results">
            {found.map((r) => (
              <button
                key={r.ip}
                type="button"
                class="scan-host scan-host-answer"
                data-testid="scan-host"
                title={r.summary ?? undefined}
                onClick={() => scanner.pick(r)}
              >
                <span class="mono accent">{r.ip}</span>
                <span class="muted scan-name">{hostLabel(r)}</span>
                <span class={`small scan-summary ${isDevice(r) ? '' : 'muted'}`} data-testid="scan-summary">
                  {r.summary ?? 'port open'}
                </span>
              </button>
            ))}
          </div>
          <button class="mini scan-export" data-testid="scan-export" onClick={() => scanner.exportCsv()}>
            Export CSV
          </button>
        </>
      )}
      <UnitScan />
      <RangeProbe />
    </section>
  );
}
