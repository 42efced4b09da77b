import { useUi } from './context';
import { formatCount } from '../shared/count';

export function StatusBar() {
  const mode = useUi((s) => s.mode);
  const masterConnected = useUi((s) => s.session.connected);
  const slaveRunning = useUi((s) => s.slaveRunning);
  const latency = useUi((s) => s.session.latency);
  const polls = useUi((s) => s.session.pollCount);
  const error = useUi((s) => s.session.error);
  const connected = mode === 'master' ? masterConnected : slaveRunning;
  return (
    <footer class="status-bar" data-testid="status-bar">
      <span class={`dot ${connected ? 'on' : ''}`} />
      <span data-testid="status-state">{connected ? 'Connected' : 'Disconnected'}</span>
      {connected && (
        <>
          <span class="mono" data-testid="status-latency">{`${latency}ms`}</span>
          <span class="mono" data-testid="status-polls">{`${formatCount(polls)} polls`}</span>
        </>
      )}
      {error && (
        <span class="danger status-error" data-testid="status-error">
          {error}
        </span>
      )}
    </footer>
  );
}
