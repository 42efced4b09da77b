// Which device the master session is on, as the title and the status bar name it, and
// the rule that while a session exists its form shows that device and nothing else.
import type { Session } from './masterState';

/** The device a session was started on: taken from the form at connect, kept until it ends. */
export type LiveDevice =
  | { transport: 'tcp'; host: string; port: number; unitId: number }
  | { transport: 'rtu'; line: string; unitId: number };

/** "127.0.0.1:502 unit 1", "/dev/ttyUSB0 unit 3". */
export function deviceText(d: LiveDevice): string {
  const where = d.transport === 'tcp' ? `${d.host}:${d.port}` : d.line;
  return `${where} unit ${d.unitId}`;
}

/**
 * The form belongs to the session from the connect until the disconnect, a lost or
 * reconnecting connection included: only the session may change what it shows.
 */
export function sessionOwnsForm(s: Pick<Session, 'connected' | 'connecting'>): boolean {
  return s.connected || s.connecting;
}
