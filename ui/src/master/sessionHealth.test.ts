import { describe, expect, it } from 'vitest';
import { createBridge } from '../bridge';
import { watchTraffic } from '../log/traffic';
import { createAppStore } from '../shell/appState';
import { INITIAL_SESSION, setSession, type LinkView, type Session } from './masterState';
import { readingsOf, tagKey } from '../shared/readings';
import { CONNECTION_STATE_EVENT, TRAFFIC_LOG_EVENT, type ModbusTag, type ReadFailure } from '../wire';
import { connectionStatus } from './connectionStatus';
import { isStale, readAnswerOf, readApplied, watchErrorLines, watchSessionHealth } from './sessionHealth';

const v = (...xs: (number | null)[]) => xs.map((x) => ({ Float64: x }));
const EXCEPTION: ReadFailure = { kind: 'exception', code: 2, function: 3, address: 3001, count: 2, unit_id: 1, text: 'Exception 02 Illegal Data Address: FC3 at 3001, 2 registers, unit 1' };
const LOST: ReadFailure = { kind: 'lost', code: 0, function: 0, address: 0, count: 0, unit_id: 0, text: 'Connection lost: Connection reset by peer' };
/** "read_tags" asked with failures: the readings and the read's failure. */
const answer = (values: (number | null)[], failure: ReadFailure | null = null) => ({ readings: v(...values), failure });
const session = (patch: Partial<Session> = {}): Session => ({ ...INITIAL_SESSION, connected: true, ...patch });
const lost: LinkView = { state: 'lost', detail: 'Connection lost: reset; retrying in 1 s', retryAt: 1000 };

const tag = (address: number): ModbusTag => ({ name: `V_${address}`, address, register_area: 'holding', type: 'float32', scale: 1 });
const TAGS = [tag(2999), tag(3001), tag(3003)];
/** The value each tag of the session shows now, in the order of `tags`. */
const shown = (s: Session, tags: readonly ModbusTag[]) =>
  tags.map((t) => (s.readings.byTag.get(tagKey(t))?.value as { Float64: number | null } | undefined)?.Float64 ?? null);

describe('a poll applied to the session', () => {
  const before = session({ readings: readingsOf(TAGS, v(1, 2, 3)), readAt: new Map(TAGS.map((t) => [tagKey(t), 100])), polledAt: 100, pollCount: 4 });
  // The block at 3001 moved to 3005 since the last poll.
  const moved = [tag(2999), tag(3005), tag(3003)];

  it.each<[string, Partial<Session>, readonly ModbusTag[], (number | null)[], ReadFailure | null, Partial<Session>, (number | null)[], boolean[]]>([
    ['every value read', {}, TAGS, [4, 5, 6], null, { error: null, pollCount: 5 }, [4, 5, 6], [false, false, false]],
    ['one group failed: its tag keeps the old value, stale, and the failure is the error', {}, TAGS, [4, null, 6], EXCEPTION, { pollCount: 5, error: EXCEPTION.text, readFailure: EXCEPTION }, [4, 2, 6], [false, true, false]],
    ['a tag not read before: no value, and nothing borrowed', {}, moved, [4, null, 6], null, {}, [4, null, 6], [false, false, false]],
    ['nothing read: all stale, the error names the read', {}, TAGS, [null, null, null], EXCEPTION, { error: `Read failed: ${EXCEPTION.text}`, readFailure: EXCEPTION, pollCount: 4 }, [1, 2, 3], [true, true, true]],
    ['nothing read while the link is down: the read says so too', { link: lost }, TAGS, [null, null, null], LOST, { error: `Read failed: ${LOST.text}`, readFailure: LOST }, [1, 2, 3], [true, true, true]],
    ['some read after a call\'s error: cleared', { error: 'Not connected' }, TAGS, [4, null, 6], null, { error: null, readFailure: null }, [4, 2, 6], [false, true, false]],
    ['every value read after a failure: cleared', { error: EXCEPTION.text, readFailure: EXCEPTION }, TAGS, [4, 5, 6], null, { error: null, readFailure: null }, [4, 5, 6], [false, false, false]],
  ])('%s', (_, start, tags, read, failure, expected, values, stale) => {
    const s = { ...before, ...start };
    const next = { ...s, ...readApplied(s, tags, answer(read, failure), 200, 12) };
    expect(next).toMatchObject({ polledAt: 200, ...expected });
    expect(shown(next, tags)).toEqual(values);
    expect(tags.map((t) => isStale(next, tagKey(t)))).toEqual(stale);
  });

  it.each<[string, unknown]>([
    ['a plain value list', v(1, 2)],
    ['a failure of a kind it does not know', { readings: v(1), failure: { ...EXCEPTION, kind: 'gremlins' } }],
    ['a failure without its text', { readings: v(1), failure: { kind: 'timeout' } }],
    ['nothing', null],
  ])('takes no failure from %s', (_, answered) => {
    expect(readAnswerOf(answered).failure).toBeNull();
  });
});

describe('the status bar words', () => {
  it.each<[string, Partial<Session>, number, string, string]>([
    ['connecting', { connecting: true, connected: false }, 0, 'Connecting…', 'busy'],
    ['not connected', { connected: false, link: lost }, 0, 'Disconnected', 'off'],
    ['connected, no state reported yet', {}, 0, 'Connected', 'on'],
    ['lost, 3.2 s before the try', { link: { ...lost, retryAt: 5000 } }, 1800, 'Connection lost — retrying in 4 s', 'lost'],
    ['lost, the try due', { link: { ...lost, retryAt: 5000 } }, 5000, 'Connection lost — retrying', 'lost'],
    ['lost without auto-reconnect', { link: { ...lost, retryAt: null } }, 0, 'Connection lost', 'lost'],
    ['reconnecting', { link: { state: 'reconnecting', detail: '', retryAt: null } }, 0, 'Reconnecting…', 'busy'],
    ['back', { link: { state: 'connected', detail: '', retryAt: null } }, 0, 'Connected', 'on'],
  ])('%s', (_, patch, now, text, tone) => {
    expect(connectionStatus(session(patch), now)).toEqual({ text, tone });
  });
});

function rig() {
  const bridge = createBridge(null);
  const store = createAppStore(null, 1024);
  let now = 10_000;
  watchSessionHealth(store, bridge.listen, () => now);
  watchErrorLines(store);
  watchTraffic(store, bridge.listen);
  setSession(store, { connected: true, readings: readingsOf([TAGS[0]!], v(1)), readAt: new Map([[tagKey(TAGS[0]!), 9000]]), polledAt: 9000 });
  return {
    store,
    state: (state: string, detail: string, retry?: number) => bridge.deliver([[CONNECTION_STATE_EVENT, { state, detail, ...(retry ? { retry_in_ms: retry } : {}) }]]),
    rows: (...rows: Record<string, unknown>[]) => bridge.deliver(rows.map((r) => [TRAFFIC_LOG_EVENT, { timestamp: now, function_code: 3, address: 0, data: '', length: 2, ...r }])),
    at: (ms: number) => (now = ms),
    log: () => store.get().log.entries().map((e) => `${e.direction} ${e.message}`),
  };
}

describe('following the back end', () => {
  it('shows a lost connection with its countdown, marks every value stale, and logs each try and its outcome', () => {
    const r = rig();
    r.state('lost', 'Connection lost: Connection reset by peer; retrying in 1 s', 1000);
    const s = r.store.get().session;
    expect(s.link).toEqual({ state: 'lost', detail: 'Connection lost: Connection reset by peer; retrying in 1 s', retryAt: 11_000 });
    expect(isStale(s, tagKey(TAGS[0]!))).toBe(true);
    expect(connectionStatus(s, 10_000).text).toBe('Connection lost — retrying in 1 s');
    r.at(11_000);
    r.state('reconnecting', 'Reconnecting to 127.0.0.1:5020 (attempt 1)');
    r.state('lost', 'Reconnect attempt 1 failed: Connection refused; retrying in 2 s', 2000);
    r.state('reconnecting', 'Reconnecting to 127.0.0.1:5020 (attempt 2)');
    r.state('connected', 'Reconnected to 127.0.0.1:5020 (attempt 2)');
    expect(connectionStatus(r.store.get().session, 11_000)).toEqual({ text: 'Connected', tone: 'on' });
    expect(r.log()).toEqual([
      'error Connection lost: Connection reset by peer; retrying in 1 s',
      'info Reconnecting to 127.0.0.1:5020 (attempt 1)',
      'error Reconnect attempt 1 failed: Connection refused; retrying in 2 s',
      'info Reconnecting to 127.0.0.1:5020 (attempt 2)',
      'rx Reconnected to 127.0.0.1:5020 (attempt 2)',
    ]);
  });

  it('leaves the lines of a plain connect and disconnect to the page, and ignores states it does not know', () => {
    const r = rig();
    r.state('connecting', 'Connecting to 127.0.0.1:5020');
    r.state('connected', 'Connected to 127.0.0.1:5020');
    r.state('disconnected', 'Disconnected');
    r.state('sleeping', 'zzz');
    expect(r.log()).toEqual([]);
    expect(r.store.get().session.link?.state).toBe('disconnected');
  });

  it('names each failure once until a poll reads everything, whether the read got some values or none, and takes the last wire time', () => {
    const r = rig();
    const read = (values: (number | null)[], failure: ReadFailure | null) => setSession(r.store, readApplied(r.store.get().session, [TAGS[0]!, TAGS[1]!], answer(values, failure), 20_000, 3));
    read([null, null], EXCEPTION);
    read([5, null], EXCEPTION);
    read([null, null], EXCEPTION);
    expect(r.store.get().session.error).toBe(`Read failed: ${EXCEPTION.text}`);
    // A failing row names nothing itself: the read's answer does.
    r.rows({ direction: 'TX', outcome: 'request' }, { direction: 'RX', outcome: 'exception', text: 'Exception 04 Server Device Failure: FC3 at 0, 1 register, unit 1', response_us: 700 });
    expect(r.store.get().session).toMatchObject({ error: `Read failed: ${EXCEPTION.text}`, responseUs: 700 });
    r.rows({ direction: 'RX', outcome: 'answer', text: '', response_us: 1250 });
    expect(r.store.get().session.responseUs).toBe(1250);
    // A poll that reads every value clears the error; the next failure is logged again.
    read([5, 6], null);
    read([5, null], EXCEPTION);
    expect(r.log()).toEqual([`error Read failed: ${EXCEPTION.text}`, `error ${EXCEPTION.text}`]);
    // The traffic monitor keeps every row, whatever is shown.
    expect(r.store.get().traffic.size).toBe(3);
  });

  it('logs no read failures while the link is down, and a read failing as a write did no second time', () => {
    const r = rig();
    r.state('lost', 'Connection lost: Connection reset by peer; retrying in 1 s', 1000);
    setSession(r.store, readApplied(r.store.get().session, [TAGS[0]!], answer([null], LOST), 11_000, 3));
    expect(r.log()).toEqual(['error Connection lost: Connection reset by peer; retrying in 1 s']);
    expect(r.store.get().session.error).toBe(`Read failed: ${LOST.text}`);
    r.state('connected', 'Reconnected to 127.0.0.1:5020 (attempt 1)');
    setSession(r.store, readApplied(r.store.get().session, [TAGS[0]!], answer([1]), 12_000, 3));
    setSession(r.store, { writeError: 'Not connected' });
    setSession(r.store, { error: 'Not connected' });
    expect(r.log().slice(2)).toEqual(['error Not connected']);
  });

  it('takes no row of a session that is gone', () => {
    const r = rig();
    setSession(r.store, { connected: false });
    r.rows({ direction: 'RX', outcome: 'error', text: 'Connection reset by peer', response_us: 0 });
    expect(r.store.get().session.error).toBeNull();
    expect(r.log()).toEqual([]);
  });
});
