// The status bar's words for the master connection: the back end's last report where
// there is one, the page's own view until the first report arrives.
import type { Session } from './masterState';

export type StatusTone = 'on' | 'off' | 'busy' | 'lost';

export interface ConnectionStatus {
  text: string;
  tone: StatusTone;
}

export function connectionStatus(s: Pick<Session, 'connected' | 'connecting' | 'link'>, now: number): ConnectionStatus {
  if (s.connecting) return { text: 'Connecting…', tone: 'busy' };
  if (!s.connected) return { text: 'Disconnected', tone: 'off' };
  const link = s.link;
  if (link?.state === 'lost') {
    if (link.retryAt === null) return { text: 'Connection lost', tone: 'lost' };
    const seconds = Math.ceil((link.retryAt - now) / 1000);
    return { text: seconds > 0 ? `Connection lost — retrying in ${seconds} s` : 'Connection lost — retrying', tone: 'lost' };
  }
  if (link?.state === 'reconnecting') return { text: 'Reconnecting…', tone: 'busy' };
  return { text: 'Connected', tone: 'on' };
}
