// The ranges the connection and server forms accept, and the words a field out of range
// shows beside it. Checked before anything is sent, so the back end's argument reader
// never has to explain a typo.

export interface FieldLimit {
  label: string;
  min: number;
  max: number;
}

export const PORT_LIMIT: FieldLimit = { label: 'Port', min: 1, max: 65535 };
export const UNIT_ID_LIMIT: FieldLimit = { label: 'Unit ID', min: 0, max: 255 };
export const TIMEOUT_LIMIT: FieldLimit = { label: 'Timeout', min: 20, max: 60000 };
export const RETRIES_LIMIT: FieldLimit = { label: 'Retries', min: 0, max: 5 };
export const RECONNECT_MAX_LIMIT: FieldLimit = { label: 'Longest retry pause', min: 1, max: 300 };

/** Null for a whole number in range, else the sentence to show beside the field. */
export function limitError(limit: FieldLimit, value: number): string | null {
  return Number.isInteger(value) && value >= limit.min && value <= limit.max ? null : `${limit.label} must be ${limit.min}–${limit.max}`;
}

/** The first error of several fields, or null when all are in range. */
export function firstLimitError(checks: readonly [FieldLimit, number][]): string | null {
  for (const [limit, value] of checks) {
    const error = limitError(limit, value);
    if (error) return error;
  }
  return null;
}
