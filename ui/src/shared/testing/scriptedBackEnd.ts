// For the page's tests: a back end of scripted answers, one function per command (a
// thrown string is the command's error text), recording every call; an interval timer
// that fires only when the test says so; and an in-memory text store.
import type { CommandName, Invoke } from '../../wire';
import type { TextStore } from '../storage';
import type { Timers } from '../timers';

export type Handler = (args: Record<string, unknown>) => unknown;
export type Call = [CommandName, Record<string, unknown>];

/** A call with, where the scripted answer was an argument error, that error's text. */
export type RecordedCall = Call | [CommandName, Record<string, unknown>, string];

/**
 * Every call of every scripted back end of the running test file, exactly as sent;
 * ui/test-support/recordPageCalls.ts hands them to the back end's argument reader,
 * which must accept each, or refuse the same key where the script refused it.
 */
export const recordedCalls: RecordedCall[] = [];

const ARGUMENT_ERROR = 'invalid args `';

export function scriptedBackEnd(handlers: Partial<Record<CommandName, Handler>>) {
  const calls: Call[] = [];
  const invoke: Invoke = async (name, args) => {
    calls.push([name, args]);
    try {
      const h = handlers[name];
      if (!h) throw `Command ${name} not found`;
      const answer = h(args);
      recordedCalls.push([name, args]);
      return answer;
    } catch (e) {
      recordedCalls.push(typeof e === 'string' && e.startsWith(ARGUMENT_ERROR) ? [name, args, e] : [name, args]);
      throw e;
    }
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
