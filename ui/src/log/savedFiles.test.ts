import { describe, expect, it } from 'vitest';
import { createBridge } from '../bridge';
import { createAppStore } from '../shell/appState';
import { FILE_SAVED_EVENT } from '../wire';
import { watchSavedFiles } from './savedFiles';

describe('saved files', () => {
  it('logs where each download went, or why it failed, and ignores payloads of neither kind', () => {
    const bridge = createBridge(null);
    const store = createAppStore(null, 1024);
    watchSavedFiles(store, bridge.listen);
    bridge.deliver([
      [FILE_SAVED_EVENT, { shown: '~/Downloads/modbus-blocks (1).csv' }],
      [FILE_SAVED_EVENT, { error: 'Could not save the file: No space left on device' }],
      [FILE_SAVED_EVENT, null],
      [FILE_SAVED_EVENT, { shown: 7 }],
    ]);
    expect(store.get().log.entries().map((e) => `${e.direction} ${e.message}`)).toEqual([
      'info Saved to ~/Downloads/modbus-blocks (1).csv',
      'error Could not save the file: No space left on device',
    ]);
  });
});
