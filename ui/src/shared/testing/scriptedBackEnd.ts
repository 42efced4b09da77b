// For the page's tests: a back end of scripted answers, one function per command (a
// thrown string is the command's error text), recording every call; an interval timer
// that fires only when the test says so; and an in-memory text store.
import type { TextStore } from '../storage';
import type { Invoke } from '../../master/master';
import { type Timers } from '../timers';

export type Handler = (args: Record<string, unknown>) => unknown;

export function scriptedBackEnd(handlers: Record<string, Handler>) {
  const calls: [string, Record<string, unknown>][] = [];
  const invoke: Invoke = async (name, args = {}) => {
    calls.push([name, args]);
    const h = handlers[name];
    if (!h) throw `Command ${name} not found`;
    return h(args);
  };
  return { invoke, calls };
}

/** One interval at a time: `fn` is the running one (null once cleared), `ms` the last
 * interval asked for, `started` how many were started; the clock stands at 0. */
export interface ManualTimers extends Timers {
  fn: (() => void) | null;
  ms: number;
  started: number;
  fire(): void;
}

export function manualTimers(): ManualTimers {
  const t: ManualTimers = {
    fn: null,
    ms: 0,
    started: 0,
    now: () => 0,
    setInterval(fn, ms) {
      t.fn = fn;
      t.ms = ms;
      return ++t.started;
    },
    clearInterval() {
      t.fn = null;
    },
    fire() {
      t.fn?.();
    },
  };
  return t;
}

export function memoryStore(initial: Record<string, string> = {}): TextStore & { data: Record<string, string> } {
  const data = { ...initial };
  return { data, getItem: (k) => data[k] ?? null, setItem: (k, v) => void (data[k] = v) };
}
