// Events the back end had to drop while the page was too busy to take them: one error
// line per spell, so a gap in the log or the traffic is never silent.
import type { AppStore } from '../shell/appState';
import { EVENTS_DROPPED_EVENT, type Listen } from '../wire';
import { appendLog } from './log';
import { isObject } from '../shared/loose';

export function watchDroppedEvents(store: AppStore, listen: Listen): void {
  listen(EVENTS_DROPPED_EVENT, (payload) => {
    if (isObject(payload) && typeof payload.message === 'string') appendLog(store, 'error', payload.message);
  });
}
