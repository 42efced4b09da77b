// A small store: one state object, replaced (never mutated) by each update, and
// subscribers told of every change. Views select the slice they draw, so a poll result
// re-renders the table and the status bar, not the forms.
import { useLayoutEffect, useReducer, useRef } from 'preact/hooks';
import { createRedrawPacer } from './redrawPacer';

export type Update<S> = Partial<S> | ((state: S) => Partial<S>);
export type Listener<S> = (state: S, previous: S) => void;

export interface Store<S> {
  get(): S;
  set(update: Update<S>): void;
  subscribe(listener: Listener<S>): () => void;
}

export function createStore<S extends object>(initial: S): Store<S> {
  let state = initial;
  const listeners = new Set<Listener<S>>();
  return {
    get: () => state,
    set(update) {
      const patch = typeof update === 'function' ? update(state) : update;
      const previous = state;
      state = { ...state, ...patch };
      for (const listener of [...listeners]) listener(state, previous);
    },
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
}

/**
 * A selector that computes again only when one of the parts `inputs` picks out was
 * replaced (Object.is), for a derived value that is costly next to the store's updates.
 * `compute` must read nothing but those parts.
 */
export function memoSelector<S, T>(inputs: (state: S) => readonly unknown[], compute: (state: S) => T): (state: S) => T {
  let last: readonly unknown[] | null = null;
  let value!: T;
  return (state) => {
    const now = inputs(state);
    if (last === null || now.length !== last.length || now.some((part, i) => !Object.is(part, last![i]))) {
      value = compute(state);
      last = now;
    }
    return value;
  };
}

/** The selected part of the state; the component re-renders when it changes (Object.is). */
export function useStore<S extends object, T>(store: Store<S>, select: (state: S) => T): T {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const selected = select(store.get());
  const last = useRef(selected);
  last.current = selected;
  const selector = useRef(select);
  selector.current = select;
  useLayoutEffect(
    () =>
      store.subscribe((state) => {
        if (!Object.is(selector.current(state), last.current)) redraw(0);
      }),
    [store],
  );
  return selected;
}

/** How often views of per-poll state redraw at most. */
export const VIEW_REDRAW_MS = 100;

/**
 * As useStore, but paced: for views of state that changes with every poll but that a
 * person reads (the traffic list, the trend chart, the log), so that drawing them costs
 * the same at any rate. A change draws at once while `burst` draws are left (they come
 * back one per `ms`); otherwise one draw follows after at most `ms`, with every change in
 * between.
 */
export function useStoreAtMost<S extends object, T>(store: Store<S>, select: (state: S) => T, ms: number, burst = 0): T {
  const [, redraw] = useReducer((n: number) => n + 1, 0);
  const selector = useRef(select);
  selector.current = select;
  useLayoutEffect(() => {
    let last = selector.current(store.get());
    const pacer = createRedrawPacer(() => redraw(0), ms, burst);
    const stop = store.subscribe((state) => {
      const now = selector.current(state);
      if (Object.is(now, last)) return;
      last = now;
      pacer.changed();
    });
    return () => {
      stop();
      pacer.dispose();
    };
  }, [store, ms, burst]);
  return select(store.get());
}
