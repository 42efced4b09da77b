// The slave's own line in the status bar: where it listens, whether the network reaches
// it, whether it refuses writes, the masters connected and the requests per second, from "slave_status" asked once a second while slave mode is
// shown and the slave runs. The rate comes from the request counter over time.
import { formatCount } from '../shared/count';
import { browserTimers, type Timers } from '../shared/timers';
import type { AppStore, UiState } from '../shell/appState';
import type { Invoke } from '../wire';
import { BIND_ALL, isLoopbackAddress, listenAddress } from './slaveReach';
import { sameUnits, unitsOf } from './slaveUnits';

export const SLAVE_STATUS_MS = 1000;
/** The span the rate is taken over: long enough to even out one burst, short enough to follow a change. */
export const RATE_WINDOW_MS = 5000;

export interface StatusSample {
  /** When it was answered, ms on the page's clock. */
  at: number;
  requests: number;
}

export interface SlaveStatusView {
  /** Masters connected now; null on a serial line, which has one. */
  masters: number | null;
  /** Requests per second; null until two answers are in. */
  rate: number | null;
  /** Where the back end says it listens ("127.0.0.1:5020"); left out for a serial line. */
  listening?: string;
  reachableFromNetwork?: boolean;
  readOnly?: boolean;
}

export interface SlaveStatusAnswer {
  masters: number | null;
  requests: number;
  listening?: string;
  reachableFromNetwork?: boolean;
  readOnly?: boolean;
}

/** A "slave_status" answer, or null when it is not one (or the slave is not running). */
export function slaveStatusOf(answer: unknown): SlaveStatusAnswer | null {
  if (typeof answer !== 'object' || answer === null) return null;
  const a = answer as Record<string, unknown>;
  if (a.running !== true || typeof a.requests !== 'number') return null;
  const out: SlaveStatusAnswer = { masters: typeof a.masters === 'number' ? a.masters : null, requests: a.requests };
  if (typeof a.listening === 'string') out.listening = a.listening;
  if (typeof a.reachable_from_network === 'boolean') out.reachableFromNetwork = a.reachable_from_network;
  if (typeof a.read_only === 'boolean') out.readOnly = a.read_only;
  return out;
}

/**
 * The samples kept after one more: those within the window, newest last. A counter
 * that went back belongs to a slave started again, and starts the list anew.
 */
export function keptSamples(samples: readonly StatusSample[], next: StatusSample): StatusSample[] {
  const last = samples.at(-1);
  if (last && next.requests < last.requests) return [next];
  return [...samples.filter((s) => next.at - s.at <= RATE_WINDOW_MS), next];
}

/** Requests per second from the oldest kept sample to the newest; null before two. */
export function requestRate(samples: readonly StatusSample[]): number | null {
  const first = samples[0];
  const last = samples.at(-1);
  if (!first || !last || last.at <= first.at) return null;
  return ((last.requests - first.requests) * 1000) / (last.at - first.at);
}

/** "0.4 req/s", "37 req/s", "1,250 req/s". */
export function rateText(perSecond: number): string {
  return perSecond < 10 ? `${perSecond.toFixed(1)} req/s` : `${formatCount(Math.round(perSecond))} req/s`;
}

export function mastersText(n: number): string {
  return `${formatCount(n)} ${n === 1 ? 'master' : 'masters'} connected`;
}

type StatusState = Pick<UiState, 'slaveRunning' | 'slaveTransport' | 'slaveSettings' | 'slaveSerial' | 'slaveStatus'>;

export interface SlaveStatusWords {
  state: string;
  /** TCP: "network" when masters elsewhere reach it, "this machine only" on loopback. */
  reach: string | null;
  readOnly: string | null;
  masters: string | null;
  rate: string | null;
}

/**
 * The words of the slave's status: its state, who reaches it, then the figures known.
 * Where it listens comes from the back end's answer once there is one, from the form
 * (locked while the slave runs) before.
 */
export function slaveStatusWords(s: StatusState): SlaveStatusWords {
  if (!s.slaveRunning) return { state: 'Stopped', reach: null, readOnly: null, masters: null, rate: null };
  const status = s.slaveStatus;
  const masters = status?.masters;
  const rate = status?.rate;
  const figures = {
    masters: masters === null || masters === undefined ? null : mastersText(masters),
    rate: rate === null || rate === undefined ? null : rateText(rate),
  };
  if (s.slaveTransport !== 'tcp') return { state: `Serving ${s.slaveSerial.port}`, reach: null, readOnly: null, ...figures };
  const bindAddr = s.slaveSettings.bindAddr ?? BIND_ALL;
  const listening = status?.listening ?? listenAddress(bindAddr, s.slaveSettings.port);
  const reachable = status?.reachableFromNetwork ?? !isLoopbackAddress(bindAddr);
  const readOnly = status?.readOnly ?? s.slaveSettings.readOnly ?? false;
  return {
    state: `Listening on ${listening}`,
    reach: reachable ? 'network' : 'this machine only',
    readOnly: readOnly ? 'read-only' : null,
    ...figures,
  };
}

/** Asks for the status while slave mode is shown and the slave runs; a back end without the command leaves it unknown. */
export function watchSlaveStatus(store: AppStore, invoke: Invoke, timers: Timers = browserTimers): () => void {
  let timer: unknown = null;
  let samples: StatusSample[] = [];
  // Answers to asks of an earlier watch are dropped.
  let watch = 0;
  // One ask at a time per watch.
  let busy: number | null = null;

  const ask = async () => {
    if (busy === watch) return;
    const mine = (busy = watch);
    try {
      const answer = await invoke('slave_status', {});
      const status = slaveStatusOf(answer);
      if (mine !== watch || status === null) return;
      // The unit list follows the tables' sizes (a template grows them).
      const units = unitsOf((answer as { units?: unknown }).units);
      if (units && !sameUnits(units, store.get().slaveUnits)) store.set({ slaveUnits: units });
      samples = keptSamples(samples, { at: timers.now(), requests: status.requests });
      const { requests: _, ...view } = status;
      store.set({ slaveStatus: { ...view, rate: requestRate(samples) } });
    } catch {
      // A status that can't be had this time: the status bar keeps its last words and asks again.
    } finally {
      if (busy === mine) busy = null;
    }
  };

  const follow = (s: UiState) => {
    const wanted = s.mode === 'slave' && s.slaveRunning;
    if (wanted === (timer !== null)) return;
    watch++;
    samples = [];
    if (timer !== null) timers.clearInterval(timer);
    timer = null;
    if (wanted) {
      timer = timers.setInterval(() => void ask(), SLAVE_STATUS_MS);
      void ask();
    } else if (store.get().slaveStatus !== null) {
      store.set({ slaveStatus: null });
    }
  };
  const stop = store.subscribe((s) => follow(s));
  follow(store.get());
  return () => {
    stop();
    if (timer !== null) timers.clearInterval(timer);
    timer = null;
    watch++;
  };
}
