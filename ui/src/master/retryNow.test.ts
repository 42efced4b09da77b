import { describe, expect, it } from 'vitest';
import { scriptedBackEnd } from '../shared/testing/scriptedBackEnd';
import { createAppStore } from '../shell/appState';
import { INITIAL_SESSION, type LinkView, type Session } from './masterState';
import { RETRY_STARTED, RETRY_UNDER_WAY, retryNow, retryNowShown } from './retryNow';

const link = (state: LinkView['state'], retryAt: number | null = null): LinkView => ({ state, detail: '', retryAt });
const session = (patch: Partial<Session>): Session => ({ ...INITIAL_SESSION, connected: true, ...patch });

describe('Retry now', () => {
  it.each<[string, 'master' | 'slave', Partial<Session>, boolean]>([
    ['lost, a try pending', 'master', { link: link('lost', 5000) }, true],
    ['lost without auto-reconnect', 'master', { link: link('lost') }, true],
    ['a try under way', 'master', { link: link('reconnecting') }, false],
    ['connected', 'master', { link: link('connected') }, false],
    ['connected, from an older back end', 'master', { link: null }, false],
    ['disconnected after a loss', 'master', { connected: false, link: link('lost', 5000) }, false],
    ['lost, while the slave is shown', 'slave', { link: link('lost', 5000) }, false],
  ])('is offered when %s (%s mode)', (_, mode, patch, shown) => {
    expect(retryNowShown(mode, session(patch))).toBe(shown);
  });

  it.each<[string, () => unknown, string]>([
    ['a try started', () => ({ started: true }), `info ${RETRY_STARTED}`],
    ['a try under way already', () => ({ started: false }), `info ${RETRY_UNDER_WAY}`],
    ['nothing to retry', () => {
      throw 'The connection is not lost: there is nothing to retry';
    }, 'error Retry now failed: The connection is not lost: there is nothing to retry'],
  ])('asks the back end and logs what came of it: %s', async (_, answer, line) => {
    const { invoke, calls } = scriptedBackEnd({ reconnect_now: answer });
    const store = createAppStore(null, 1024);
    await retryNow(store, invoke);
    expect(calls).toEqual([['reconnect_now', {}]]);
    expect(store.get().log.entries().map((e) => `${e.direction} ${e.message}`)).toEqual([line]);
  });
});
