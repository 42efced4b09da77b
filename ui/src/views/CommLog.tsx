// The communication log: the newest lines of the event log, oldest first.
import { useLayoutEffect, useRef } from 'preact/hooks';
import { EMPTY_LOG_TEXT, hiddenEntriesText, LOG_LABELS, shortTime, visibleLog } from '../logic/eventLogCsv';
import { store, useUi } from '../state/instance';

export function CommLog() {
  const log = useUi((s) => s.log);
  const body = useRef<HTMLDivElement>(null);
  const { hidden, shown } = visibleLog(log);

  useLayoutEffect(() => {
    const el = body.current;
    if (el) el.scrollTo({ top: el.scrollHeight, behavior: 'smooth' });
  }, [log.length]);

  return (
    <section class="comm-log" data-testid="comm-log">
      <div class="panel-head">
        <h3>Communication Log</h3>
        {log.length > 0 && (
          <button class="mini" data-testid="log-clear" onClick={() => store.set({ log: [] })}>
            Clear
          </button>
        )}
      </div>
      <div class="log-body mono" ref={body} data-testid="log-body">
        {log.length === 0 ? (
          <div class="empty">{EMPTY_LOG_TEXT}</div>
        ) : (
          <>
            {hidden > 0 && <div class="log-hidden muted">{hiddenEntriesText(hidden)}</div>}
            {shown.map((e, i) => (
              <div key={hidden + i} class={`log-line ${e.direction}`} data-testid="log-line" data-direction={e.direction} title="Click to copy">
                <span class="muted">{shortTime(e.timestamp)}</span>
                <span class="log-label">{LOG_LABELS[e.direction]}</span>
                <span class="log-message">{e.message}</span>
              </div>
            ))}
          </>
        )}
      </div>
    </section>
  );
}
