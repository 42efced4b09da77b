import { useEffect, useState } from 'preact/hooks';
import { connectionStatus } from '../master/connectionStatus';
import { RetryNow } from '../master/RetryNow';
import { formatCount } from '../shared/count';
import { responseTimeText } from '../shared/format';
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

export function StatusBar() {
  const mode = useUi((s) => s.mode);
  const session = useUi((s) => s.session);
  const slaveRunning = useUi((s) => s.slaveRunning);
  const counting = mode === 'master' && session.connected && session.link?.retryAt != null;
  const now = useTicking(counting, 250);
  const status =
    mode === 'master' ? connectionStatus(session, now) : { text: slaveRunning ? 'Connected' : 'Disconnected', tone: slaveRunning ? 'on' : 'off' };
  const live = mode === 'master' ? session.connected : slaveRunning;
  const error = session.writeError ?? session.error;
  const response = session.responseUs !== null ? responseTimeText(session.responseUs) : `${session.latency}ms`;
  return (
    <footer class="status-bar" data-testid="status-bar">
      <span class={`dot ${status.tone}`} />
      <span class={`status-state ${status.tone === 'lost' ? 'danger' : ''}`} data-testid="status-state" data-tone={status.tone}>
        {status.text}
      </span>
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
