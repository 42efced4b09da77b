// Views whose code is not needed for the first paint: their modules load on first use (or
// when preloaded after the first paint), with a light placeholder until they arrive.
import type { ComponentType } from 'preact';
import { useEffect, useState } from 'preact/hooks';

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
      void preload().then(() => live && loaded && setReady(true));
      return () => {
        live = false;
      };
    }, []);
    const Loaded = loaded;
    return Loaded ? <Loaded {...props} /> : <div class="lazy-view" data-testid="lazy-view" aria-busy="true" />;
  }
  return { View, preload };
}
