import { afterEach, describe, expect, it } from 'vitest';
import { createBridge } from '../bridge';
import { createAppStore } from './appState';
import { AUTOMATION_GLOBAL, installAutomationHooks } from './automationHooks';
import { drawnContrast } from './contrastProbe';

const g = globalThis as Record<string, unknown>;

describe('automation hooks', () => {
  afterEach(() => {
    delete g[AUTOMATION_GLOBAL];
  });

  it('stay out of a window that did not announce the automation shell', () => {
    installAutomationHooks(createBridge(null), createAppStore(null, 1024));
    expect(AUTOMATION_GLOBAL in g).toBe(false);
  });

  it('hand the bridge calls and the store to the automation shell', () => {
    const announced: Record<string, unknown> = {};
    g[AUTOMATION_GLOBAL] = announced;
    const bridge = createBridge(null);
    const store = createAppStore(null, 1024);
    installAutomationHooks(bridge, store);
    expect(announced).toEqual({ invoke: bridge.invoke, listen: bridge.listen, store, contrast: drawnContrast });
  });
});
