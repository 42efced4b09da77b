// "Retry now": while the master's device is lost, the next reconnect try at once rather
// than when its pause runs out (or, without auto-reconnect, the one try there is).
import { appendLog } from '../log/log';
import { errorText } from '../shared/errorText';
import type { AppStore, UiState } from '../shell/appState';
import type { Session } from './masterState';
import type { Invoke, ReconnectNowAnswer } from '../wire';

/** Offered only while the master's connection is lost; a try under way hides it. */
export function retryNowShown(mode: UiState['mode'], s: Pick<Session, 'connected' | 'link'>): boolean {
  return mode === 'master' && s.connected && s.link?.state === 'lost';
}

export const RETRY_STARTED = 'Retry now: trying to reconnect';
export const RETRY_UNDER_WAY = 'Retry now: a reconnect try is already under way';

/** Asks the back end for the try and says in the log what came of the asking. */
export async function retryNow(store: AppStore, invoke: Invoke): Promise<void> {
  try {
    const answer = (await invoke('reconnect_now', {})) as Partial<ReconnectNowAnswer> | null;
    appendLog(store, 'info', answer?.started === false ? RETRY_UNDER_WAY : RETRY_STARTED);
  } catch (e) {
    appendLog(store, 'error', `Retry now failed: ${errorText(e)}`);
  }
}
