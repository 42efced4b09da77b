// What the window tests and benchmarks reach from their scripts: the bridge's calls and
// the store. Only the automation binary (app/shell/automation) defines the global, as a
// script it injects before the page runs; the product window injects none and its content
// policy admits no script but the page's own, so there the gate never opens.
import type { Bridge } from '../bridge';
import type { AppStore } from './appState';
import { drawnContrast } from './contrastProbe';

// Shared with app/shell/automation/automation_session.cpp; change both together.
export const AUTOMATION_GLOBAL = '__quorvikAutomation';

export function installAutomationHooks(bridge: Bridge, store: AppStore): void {
  const automation = (globalThis as Record<string, unknown>)[AUTOMATION_GLOBAL];
  if (!automation || typeof automation !== 'object') return;
  Object.assign(automation, { invoke: bridge.invoke, listen: bridge.listen, store, contrast: drawnContrast });
}
