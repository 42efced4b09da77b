// A "slave-log" record as a line of the communication log: its text and its kind.
import type { LogKind } from '../shared/records';
import type { SlaveLogKind, SlaveLogLine } from '../wire';

/** A record's line and what it is for the log's filter: a request turned away is an error too. */
export function slaveLogLine(payload: unknown): { message: string; kind: LogKind } | null {
  if (payload === null || typeof payload !== 'object') return null;
  const { message, kind, function_code } = payload as Partial<Record<keyof SlaveLogLine, unknown>>;
  if (typeof message !== 'string') return null;
  const request = typeof function_code === 'number' && function_code > 0;
  switch (kind as SlaveLogKind) {
    case 'request':
      return { message, kind: 'request' };
    case 'error':
      return { message, kind: request ? 'turned-away' : 'error' };
    case 'change':
      return { message, kind: 'change' };
    default:
      return { message, kind: 'other' };
  }
}
