// What the page knows of the master connection's health beyond the values: the state
// the back end reports ("connection-state"), the failure each read answers with, the
// wire response time, which values a poll refreshed, and the log lines for all of it.
import { appendLog } from '../log/log';
import { readingsOf, tagKey, type TagReading } from '../shared/readings';
import { numberOf } from '../shared/values';
export { isStale } from '../shared/staleness';
import type { AppStore } from '../shell/appState';
import type { LinkView, Session } from './masterState';
import { CONNECTION_STATE_EVENT, TRAFFIC_LOG_EVENT, type ConnectionStateName, type FailureKind, type Listen, type ModbusTag, type ReadAnswer, type ReadFailure } from '../wire';

const STATES: readonly ConnectionStateName[] = ['connecting', 'connected', 'lost', 'reconnecting', 'disconnected'];

export function isLinkDown(link: LinkView | null): boolean {
  return link !== null && (link.state === 'lost' || link.state === 'reconnecting');
}

const KINDS: readonly FailureKind[] = ['exception', 'timeout', 'lost', 'malformed', 'refused'];

function failureOf(value: unknown): ReadFailure | null {
  if (!value || typeof value !== 'object') return null;
  const f = value as Record<string, unknown>;
  if (!KINDS.includes(f.kind as FailureKind) || typeof f.text !== 'string') return null;
  const n = (x: unknown) => (typeof x === 'number' ? x : 0);
  return { kind: f.kind as FailureKind, code: n(f.code), function: n(f.function), address: n(f.address), count: n(f.count), unit_id: n(f.unit_id), text: f.text };
}

/** A "read_tags" answer asked with failures, checked: anything else has no readings and no failure. */
export function readAnswerOf(answer: unknown): ReadAnswer {
  if (!answer || typeof answer !== 'object' || Array.isArray(answer)) return { readings: [], failure: null };
  const a = answer as Record<string, unknown>;
  return { readings: a.readings, failure: failureOf(a.failure) };
}

/**
 * A poll's answer applied to the session: a tag read now takes its reading and time; a
 * tag not read keeps its last reading and its old time, which makes it stale. The
 * read's failure is the error, named as the read's own when no value came; a poll
 * without one clears it.
 */
export function readApplied(s: Session, tags: readonly ModbusTag[], answer: unknown, now: number, roundTripMs: number): Partial<Session> {
  const { readings, failure } = readAnswerOf(answer);
  const fresh = readingsOf(tags, readings);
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
  if (!failure) return { ...patch, error: null, readFailure: null };
  // As headless callers read a read that got nothing: "Read failed: " and the failure.
  return { ...patch, error: got > 0 ? failure.text : `Read failed: ${failure.text}`, readFailure: failure };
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
    if (line) appendLog(store, line[0], line[1], Date.now(), 'other', 'master');
  });

  // Only the wire time: a request's failure reaches the session with its read's answer.
  const stopTraffic = listen(TRAFFIC_LOG_EVENT, (payload) => {
    if (!payload || typeof payload !== 'object') return;
    const r = payload as Record<string, unknown>;
    if (r.direction !== 'RX' || !store.get().session.connected) return;
    if (typeof r.response_us === 'number' && r.response_us > 0) {
      const responseUs = r.response_us;
      store.set((s) => ({ session: { ...s.session, responseUs } }));
    }
  });

  return () => {
    stopState();
    stopTraffic();
  };
}

/**
 * One log line per failure until a poll reads every value again, whether the read got
 * some values or none; a failed write always gets its line, and a read failing alike
 * after it gets none. While the connection is down its own lines say what happens, and
 * the reads failing meanwhile add none.
 */
export function watchErrorLines(store: AppStore): () => void {
  const logged = new Set<string>();
  return store.subscribe((s, prev) => {
    const a = s.session;
    const b = prev.session;
    if (a.writeError && a.writeError !== b.writeError) {
      logged.add(a.writeError);
      appendLog(store, 'error', a.writeError, Date.now(), 'other', 'master');
    }
    if (a.error && a.error !== b.error) {
      // A read's failure is one failure however much of the read it cost.
      const key = a.readFailure?.text ?? a.error;
      if (!logged.has(key) && !isLinkDown(a.link)) appendLog(store, 'error', a.error, Date.now(), 'other', 'master');
      logged.add(key);
    }
    if (!a.error && b.error) logged.clear();
  });
}
