import { useEffect, useState } from 'preact/hooks';
import { connectionStatus } from '../master/connectionStatus';
import { deviceText } from '../master/liveDevice';
import { RetryNow } from '../master/RetryNow';
import { formatCount } from '../shared/count';
import { responseTimeText } from '../shared/format';
import { SlaveStatusBar } from '../slave/SlaveStatusBar';
import { useUi } from './context';

/** The wall clock, ticking while `active`: the reconnect countdown. */
function useTicking(active: boolean, ms: number): number {
  const [now, setNow] = useState(Date.now());
  useEffect(() => {
    if (!active) return;
    setNow(Date.now());
    const timer = setInterval(() => setNow(Date.now()), ms);
    return () => clearInterval(timer);
  }, [active, ms]);
  return now;
}

// Each mode's own state: in slave mode nothing of the master session shows.
export function StatusBar() {
  const mode = useUi((s) => s.mode);
  return mode === 'slave' ? <SlaveStatusBar /> : <MasterStatusBar />;
}

function MasterStatusBar() {
  const session = useUi((s) => s.session);
  const deviceName = useUi((s) => (s.deviceOrder.length > 1 ? s.devices[s.selectedDevice]?.name ?? null : null));
  const counting = session.connected && session.link?.retryAt != null;
  const now = useTicking(counting, 250);
  const status = connectionStatus(session, now);
  const live = session.connected;
  const error = session.writeError ?? session.error;
  const response = session.responseUs !== null ? responseTimeText(session.responseUs) : `${session.latency}ms`;
  return (
    <footer class="status-bar" data-testid="status-bar">
      <span class={`dot ${status.tone}`} />
      {deviceName && (
        <span class="status-device-name" data-testid="status-device-name">
          {deviceName}
        </span>
      )}
      <span class={`status-state ${status.tone === 'lost' ? 'danger' : ''}`} data-testid="status-state" data-tone={status.tone}>
        {status.text}
      </span>
      {session.device && (
        <span class="mono status-device" data-testid="status-device">
          {deviceText(session.device)}
        </span>
      )}
      <RetryNow />
      {live && (
        <>
          <span class="mono" data-testid="status-latency" title={session.responseUs !== null ? 'Last wire response time' : 'Last read round trip'}>
            {response}
          </span>
          <span class="mono" data-testid="status-polls">{`${formatCount(session.pollCount)} polls`}</span>
        </>
      )}
      {error && (
        <span class="danger status-error" data-testid="status-error" title={error}>
          {error}
        </span>
      )}
    </footer>
  );
}
