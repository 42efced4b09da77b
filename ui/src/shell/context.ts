// How views reach the page's parts: one context provided at the top (main.tsx).
import { createContext } from 'preact';
import { useContext } from 'preact/hooks';
import { useStore, useStoreAtMost } from '../shared/store';
import type { UiState } from './appState';
import type { Page } from './page';

export const PageContext = createContext<Page | null>(null);

export function usePage(): Page {
  const page = useContext(PageContext);
  if (!page) throw new Error('a view was rendered outside PageContext');
  return page;
}

/** The selected part of the page's state; the view re-renders when it changes. */
export function useUi<T>(select: (s: UiState) => T): T {
  return useStore(usePage().store, select);
}

/** As useUi, redrawing at most every `ms` (views of state that changes with every poll). */
export function useUiAtMost<T>(select: (s: UiState) => T, ms: number): T {
  return useStoreAtMost(usePage().store, select, ms);
}

