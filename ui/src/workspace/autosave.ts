// When the kept work is written: a moment after a change, with whatever the work is by
// then (so that changes that never pause, a field typed into for minutes, are kept all the
// same), never twice the same text, one write at a time in the order the changes came, and
// at once when asked (the window closes). The writer reports its own failures; a failed
// text is written again with the next change.

/** A one-shot timer; tests pass a manual one. */
export interface Delay {
  set(fn: () => void, ms: number): unknown;
  clear(handle: unknown): void;
}

export const browserDelay: Delay = {
  set: (fn, ms) => setTimeout(fn, ms),
  clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

export const AUTOSAVE_DELAY_MS = 500;

export interface Autosave {
  /** The text to keep now: written at most a moment later, unless it is what the file will hold anyway. */
  changed(text: string): void;
  /** Writes what waits at once; resolves when every write begun has ended. */
  flush(): Promise<void>;
}

/** `written`: what the file holds at the start (null: unknown, so the first change is written). */
export function createAutosave(write: (text: string) => Promise<void>, written: string | null, delay: Delay = browserDelay, ms = AUTOSAVE_DELAY_MS): Autosave {
  // What the file holds once the writes begun so far have ended.
  let onDisk = written;
  let waiting: string | null = null;
  let timer: unknown = null;
  let writes: Promise<void> = Promise.resolve();

  const stopTimer = () => {
    if (timer !== null) delay.clear(timer);
    timer = null;
  };
  const run = (): Promise<void> => {
    stopTimer();
    const text = waiting;
    waiting = null;
    if (text !== null && text !== onDisk) {
      onDisk = text;
      writes = writes.then(() =>
        write(text).catch(() => {
          if (onDisk === text) onDisk = null;
        }),
      );
    }
    return writes;
  };

  return {
    changed(text) {
      if (text === onDisk) {
        stopTimer();
        waiting = null;
        return;
      }
      waiting = text;
      if (timer === null) timer = delay.set(() => void run(), ms);
    },
    flush: run,
  };
}
