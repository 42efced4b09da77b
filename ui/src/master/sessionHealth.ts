// What the page knows of the master connection's health beyond the values: the state
// the back end reports ("connection-state"), the failures its traffic rows name, the
// wire response time, which values a poll refreshed, and the log lines for all of it.
import { appendLog } from '../log/log';
import { isFailure } from '../log/trafficRows';
import { readingsOf, tagKey, type TagReading } from '../shared/readings';
import { numberOf } from '../shared/values';
export { isStale } from '../shared/staleness';
import type { AppStore, LinkView, Session } from '../shell/appState';
import { CONNECTION_STATE_EVENT, TRAFFIC_LOG_EVENT, type ConnectionStateName, type Listen, type ModbusTag, type TrafficOutcome } from '../wire';

/**
 * An older back end reads a device that has gone away as not-a-number for every tag
 * and names no failure. A poll in which not one tag has a value, and that no traffic
 * row explained by the end of the next poll, is reported with this.
 */
export const NO_VALUE_READ_ERROR = 'Read failed: no tag could be read';

const STATES: readonly ConnectionStateName[] = ['connecting', 'connected', 'lost', 'reconnecting', 'disconnected'];

export function isLinkDown(link: LinkView | null): boolean {
  return link !== null && (link.state === 'lost' || link.state === 'reconnecting');
}

/**
 * A poll's answer applied to the session: a tag read now takes its reading and time; a
 * tag not read keeps its last reading and its old time, which makes it stale. A poll
 * that reads every value clears the error; one that reads some clears only an error no
 * traffic row named (the row of a failing request sets it again).
 */
export function readApplied(s: Session, tags: readonly ModbusTag[], answer: unknown, now: number, roundTripMs: number): Partial<Session> {
  const fresh = readingsOf(tags, answer);
  const byTag = new Map<string, TagReading>();
  const readAt = new Map<string, number>();
  let got = 0;
  for (const tag of tags) {
    const key = tagKey(tag);
    const reading = fresh.byTag.get(key);
    const older = s.readings.byTag.get(key);
    const olderAt = s.readAt.get(key) ?? 0;
    if (reading && !Number.isNaN(numberOf(reading.value))) {
      byTag.set(key, reading);
      readAt.set(key, now);
      got++;
    } else if (older && olderAt > 0) {
      byTag.set(key, older);
      readAt.set(key, olderAt);
    } else if (reading) {
      byTag.set(key, reading);
    }
  }
  const patch: Partial<Session> = { readings: { tags, byTag }, readAt, polledAt: now };
  if (got > 0) {
    patch.pollCount = s.pollCount + 1;
    patch.latency = roundTripMs;
  }
  if (got === tags.length) return { ...patch, error: null, errorFromTraffic: false, unexplained: false };
  if (got > 0) return s.errorFromTraffic ? { ...patch, unexplained: false } : { ...patch, error: null, unexplained: false };
  // Nothing read. While the link is down the status bar says why; else a traffic row will.
  if (isLinkDown(s.link)) return { ...patch, unexplained: false };
  if (s.unexplained && s.error === null) return { ...patch, error: NO_VALUE_READ_ERROR, errorFromTraffic: false };
  return { ...patch, unexplained: true };
}

function linkLine(state: ConnectionStateName, detail: string, previous: LinkView | null): ['error' | 'info' | 'rx', string] | null {
  if (!detail) return null;
  if (state === 'lost') return ['error', detail];
  if (state === 'reconnecting') return ['info', detail];
  // Connect and Disconnect log their own lines; a connection that comes back does not.
  if (state === 'connected' && isLinkDown(previous)) return ['rx', detail];
  return null;
}

/** Follows the back end's reports of the master connection and its failed requests. */
export function watchSessionHealth(store: AppStore, listen: Listen, now: () => number = Date.now): () => void {
  const stopState = listen(CONNECTION_STATE_EVENT, (payload) => {
    const p = (payload ?? {}) as Record<string, unknown>;
    const state = STATES.find((x) => x === p.state);
    if (!state) return;
    const detail = typeof p.detail === 'string' ? p.detail : '';
    const retry = typeof p.retry_in_ms === 'number' && p.retry_in_ms > 0 ? p.retry_in_ms : null;
    const previous = store.get().session.link;
    const t = now();
    const link: LinkView = { state, detail, retryAt: retry === null ? null : t + retry };
    // A lost connection refreshes nothing: every value is stale from now on.
    store.set((s) => ({ session: { ...s.session, link, ...(state === 'lost' ? { polledAt: t } : {}) } }));
    const line = linkLine(state, detail, previous);
    if (line) appendLog(store, line[0], line[1]);
  });

  const stopTraffic = listen(TRAFFIC_LOG_EVENT, (payload) => {
    if (!payload || typeof payload !== 'object') return;
    const r = payload as Record<string, unknown>;
    if (r.direction === 'TX') return;
    const session = store.get().session;
    if (!session.connected) return;
    const patch: Partial<Session> = {};
    if (typeof r.response_us === 'number' && r.response_us > 0) patch.responseUs = r.response_us;
    const text = typeof r.text === 'string' ? r.text : '';
    // The read that failed may have said it first, in its own words around the same text.
    const told = session.error !== null && failureKey(session.error) === text;
    if (isFailure({ outcome: r.outcome as TrafficOutcome }) && text !== '' && !told)
      Object.assign(patch, { error: text, errorFromTraffic: true, unexplained: false });
    if (Object.keys(patch).length > 0) store.set((s) => ({ session: { ...s.session, ...patch } }));
  });

  return () => {
    stopState();
    stopTraffic();
  };
}

const READ_FAILED = 'Read failed: ';

/** A read's error names the failure of its traffic row after "Read failed: ": the same failure. */
export function failureKey(text: string): string {
  return text.startsWith(READ_FAILED) ? text.slice(READ_FAILED.length) : text;
}

/**
 * One log line per failure until a poll reads every value again, whether the read or
 * the traffic row named it first; a failed write always gets its line, and a read
 * failing alike after it gets none. While the connection is down its own lines say
 * what happens, and the reads failing meanwhile add none.
 */
export function watchErrorLines(store: AppStore): () => void {
  const logged = new Set<string>();
  return store.subscribe((s, prev) => {
    const a = s.session;
    const b = prev.session;
    if (a.writeError && a.writeError !== b.writeError) {
      logged.add(failureKey(a.writeError));
      appendLog(store, 'error', a.writeError);
    }
    if (a.error && a.error !== b.error) {
      const key = failureKey(a.error);
      if (!logged.has(key) && !isLinkDown(a.link)) appendLog(store, 'error', a.error);
      logged.add(key);
    }
    if (!a.error && b.error) logged.clear();
  });
}
