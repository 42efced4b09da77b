// Views whose code is not needed for the first paint: their modules load on first use (or
// when preloaded after the first paint), with a light placeholder until they arrive.
import type { ComponentType } from 'preact';
import { useEffect, useState } from 'preact/hooks';

// A module that failed to load (a busy machine) is asked for again a few times.
const RETRIES = 5;
const RETRY_MS = 200;

export interface LazyView<P> {
  View: ComponentType<P>;
  /** Starts loading the module; resolves once the view can be drawn. */
  preload: () => Promise<unknown>;
}

export function lazyView<P extends object>(load: () => Promise<ComponentType<P>>): LazyView<P> {
  let loaded: ComponentType<P> | null = null;
  let pending: Promise<unknown> | null = null;
  const preload = () =>
    (pending ??= load().then(
      (view) => {
        loaded = view;
      },
      (e: unknown) => {
        // A later mount tries again.
        pending = null;
        console.error('a view failed to load', e);
      },
    ));

  function View(props: P) {
    const [, setReady] = useState(loaded !== null);
    useEffect(() => {
      if (loaded) return;
      let live = true;
      let tries = 0;
      const attempt = (): void =>
        void preload().then(() => {
          if (!live) return;
          if (loaded) setReady(true);
          else if (++tries < RETRIES) setTimeout(attempt, RETRY_MS);
        });
      attempt();
      return () => {
        live = false;
      };
    }, []);
    const Loaded = loaded;
    return Loaded ? <Loaded {...props} /> : <div class="lazy-view" data-testid="lazy-view" aria-busy="true" />;
  }
  return { View, preload };
}
