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
  return { data, getItem: (k) => data[k] ?? null, setItem: (k, v) => void (data[k] = v), removeItem: (k) => void delete data[k] };
}

interface ProfileFile {
  text: string;
  revision: string;
}

/**
 * A profile folder as the back end keeps it: one file per name, a new revision with
 * every write, the latest write listed last, conflicts answered as the back end answers
 * them. Two pages given the same folder are two windows on one disk; `write` and
 * `erase` are changes made outside any page.
 */
export function profileFolder(folder = '/home/user/.config/quorvik/profiles') {
  const files = new Map<string, ProfileFile>();
  let written = 0;
  const onDisk = (name: string) => files.get(name)?.revision ?? null;
  const write = (name: string, profile: unknown) => {
    files.delete(name);
    const revision = `r${++written}`;
    files.set(name, { text: JSON.stringify({ ...(profile as object), name }), revision });
    return revision;
  };
  const conflict = (expected: string | null, now: string | null) => {
    if (expected === null) return now === null ? null : 'exists';
    if (now === null) return 'removed';
    return expected === now ? null : 'changed';
  };
  const handlers: Partial<Record<CommandName, Handler>> = {
    profile_list: () => ({
      folder,
      profiles: [...files].map(([name, f]) => ({ name, revision: f.revision, profile: JSON.parse(f.text) })),
      skipped: [],
    }),
    profile_save: (args) => {
      const name = String(args.name);
      const now = onDisk(name);
      const refused = args.force === true ? null : conflict((args.expect_revision as string | null | undefined) ?? null, now);
      return refused ? { saved: false, conflict: refused, revision: now } : { saved: true, revision: write(name, args.profile) };
    },
    profile_delete: (args) => {
      const name = String(args.name);
      const now = onDisk(name);
      if (now === null) return { deleted: false };
      if (args.expect_revision !== undefined && args.expect_revision !== now) return { deleted: false, conflict: 'changed', revision: now };
      files.delete(name);
      return { deleted: true };
    },
    profile_import: (args) => {
      const moved: string[] = [];
      const kept: string[] = [];
      for (const p of args.profiles as { name: string }[]) {
        if (files.has(p.name)) kept.push(p.name);
        else moved.push((write(p.name, p), p.name));
      }
      return { folder, moved, kept, refused: [] };
    },
  };
  return {
    folder,
    handlers,
    write,
    erase: (name: string) => files.delete(name),
    /** The profiles as their files hold them, in listing order. */
    profiles: () => [...files.values()].map((f) => JSON.parse(f.text) as Record<string, unknown>),
    names: () => [...files.keys()],
  };
}
