// A form's session settings (time-out, retries, reconnecting): their range checks and
// their words for the back end, alike for TCP and a serial line.
import { RECONNECT_MAX_LIMIT, RETRIES_LIMIT, TIMEOUT_LIMIT, type FieldLimit } from '../shared/fieldLimits';
import type { SessionOptions } from '../shared/records';
import type { SessionConfig } from '../wire';

/** A form's session settings in the back end's words. */
export function sessionConfig(o: SessionOptions): SessionConfig {
  return { timeout_ms: o.timeoutMs, retries: o.retries, auto_reconnect: o.autoReconnect, reconnect_max_s: o.reconnectMaxS };
}

/** The session settings' range checks, as the forms show them beside their fields. */
export function sessionChecks(o: SessionOptions): [FieldLimit, number][] {
  return [[TIMEOUT_LIMIT, o.timeoutMs], [RETRIES_LIMIT, o.retries], [RECONNECT_MAX_LIMIT, o.reconnectMaxS]];
}
