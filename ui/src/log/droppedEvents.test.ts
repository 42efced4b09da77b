import { describe, expect, it } from 'vitest';
import { createBridge } from '../bridge';
import { createAppStore } from '../shell/appState';
import { EVENTS_DROPPED_EVENT } from '../wire';
import { watchDroppedEvents } from './droppedEvents';

describe('dropped events', () => {
  it('logs each spell of drops as an error and ignores payloads without words', () => {
    const bridge = createBridge(null);
    const store = createAppStore(null, 1024);
    watchDroppedEvents(store, bridge.listen);
    bridge.deliver([
      [EVENTS_DROPPED_EVENT, { count: 12345, message: 'Output: 12,345 events dropped, the reader is too slow' }],
      [EVENTS_DROPPED_EVENT, null],
      [EVENTS_DROPPED_EVENT, { count: 3 }],
    ]);
    expect(store.get().log.entries().map((e) => `${e.direction} ${e.message}`)).toEqual([
      'error Output: 12,345 events dropped, the reader is too slow',
    ]);
  });
});
