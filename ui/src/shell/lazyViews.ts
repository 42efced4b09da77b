// The views left out of the first paint: the trend chart (its chart library is most of
// the page's code), the slave's and the simulator's views. They load on first show, and
// all of them shortly after the first paint so that a later switch does not wait.
import { lazyView } from '../shared/views/lazyView';

export const LazyTrendView = lazyView(() => import('../trend/TrendView').then((m) => m.TrendView));
export const LazySlaveSettings = lazyView(() => import('../slave/SlaveSettings').then((m) => m.SlaveSettings));
export const LazySlaveData = lazyView(() => import('../slave/SlaveTable').then((m) => m.SlaveData));
export const LazySlaveTabs = lazyView(() => import('../slave/SlaveTabs').then((m) => m.SlaveTabs));
export const LazyDecodedTable = lazyView(() => import('../simulator/DecodedTable').then((m) => m.DecodedTable));
export const LazyTemplatePanel = lazyView(() => import('../simulator/TemplatePanel').then((m) => m.TemplatePanel));

const ALL = [LazyTrendView, LazySlaveSettings, LazySlaveData, LazySlaveTabs, LazyDecodedTable, LazyTemplatePanel];

export function preloadLazyViews(): Promise<unknown> {
  return Promise.all(ALL.map((v) => v.preload()));
}
