// The Statistics view: the session's counts and wire response times, asked for every
// second while the view is shown, and a reset.
import { useEffect } from 'preact/hooks';
import { usePage, useUi } from '../shell/context';
import { countLines, STATS_REFRESH_MS, timeLines, type StatLine } from './stats';

function Lines({ title, lines, testId }: { title: string; lines: StatLine[]; testId: string }) {
  return (
    <div class="stats-group" data-testid={testId}>
      <h4>{title}</h4>
      <dl>
        {lines.map((l) => (
          <div key={l.key} class="stats-line" data-testid={`stat-${l.key}`}>
            <dt>{l.label}</dt>
            <dd class="mono">{l.value}</dd>
          </div>
        ))}
      </dl>
    </div>
  );
}

export function StatsView() {
  const { stats } = usePage();
  const connected = useUi((s) => s.session.connected);
  const { figures, error } = useUi((s) => s.stats);

  useEffect(() => {
    if (!connected) return;
    void stats.refresh();
    const timer = setInterval(() => void stats.refresh(), STATS_REFRESH_MS);
    return () => clearInterval(timer);
  }, [connected]);

  return (
    <section class="stats" data-testid="stats">
      <div class="panel-head">
        <h3>Statistics</h3>
        <div class="log-actions">
          {error && (
            <span class="danger small" data-testid="stats-error">
              {error}
            </span>
          )}
          <button class="mini" data-testid="stats-reset" disabled={!connected} onClick={() => void stats.reset()}>
            Reset
          </button>
        </div>
      </div>
      {figures ? (
        <div class="stats-body">
          <Lines title="Counts" lines={countLines(figures)} testId="stats-counts" />
          <Lines title="Response time" lines={timeLines(figures)} testId="stats-times" />
        </div>
      ) : (
        <div class="empty" data-testid="stats-empty">
          {connected ? 'Waiting for the first figures…' : 'Connect to a device to measure its session'}
        </div>
      )}
    </section>
  );
}
