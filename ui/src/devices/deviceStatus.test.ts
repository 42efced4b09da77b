// The device list's state words: short, the status bar's whole line as their tooltip.
import { describe, expect, it } from 'vitest';
import { INITIAL_SESSION, type Session } from '../master/masterState';
import { deviceGlance } from './deviceStatus';

const session = (patch: Partial<Session>): { session: Session } => ({ session: { ...INITIAL_SESSION, ...patch } });
const lost = (retryAt: number | null) => ({ connected: true, link: { state: 'lost' as const, detail: '', retryAt } });

describe('a device at a glance', () => {
  it.each([
    ['not connected', true, {}, 0, 'Disconnected', 'off'],
    ['connected', true, { connected: true }, 0, 'Connected', 'on'],
    ['lost, 4.2 s before the try', true, lost(5000), 800, 'Lost · 5 s', 'lost'],
    ['lost, the try due', true, lost(5000), 5000, 'Lost · retrying', 'lost'],
    ['lost without reconnect', true, lost(null), 0, 'Lost', 'lost'],
    ['polling off while connected', false, { connected: true }, 0, 'Polling off', 'disabled'],
    ['disabled and not connected', false, {}, 0, 'Disabled', 'disabled'],
  ])('%s', (_, enabled, patch, now, text, tone) => {
    const glance = deviceGlance({ enabled }, session(patch), now);
    expect([glance.text, glance.tone]).toEqual([text, tone]);
  });

  it('keeps the whole line as the tooltip of a lost device', () => {
    expect(deviceGlance({ enabled: true }, session(lost(5000)), 800).title).toBe('Connection lost — retrying in 5 s');
  });
});
