// The master's part of the window state: the session as the back end reports it, the
// connection forms, the serial ports found, and the write dialog's row.
import { RTU_DEFAULTS, TCP_DEFAULTS } from '../profiles/profileCompare';
import type { RtuSettings, TcpSettings, WordOrder, Transport } from '../shared/records';
import { NO_READINGS, type Readings } from '../shared/readings';
import type { Parity } from '../shared/serialLine';
import type { AppStore } from '../shell/appState';
import type { ConnectionStateName, ModbusTag, ReadFailure } from '../wire';
import type { LiveDevice } from './liveDevice';

export type Endianness = WordOrder;

/** The connection as the back end last reported it ("connection-state"). */
export interface LinkView {
  state: ConnectionStateName;
  detail: string;
  /** Wall-clock time of the next reconnect try, while one is pending. */
  retryAt: number | null;
}

export interface Session {
  connected: boolean;
  connecting: boolean;
  cancelled: boolean;
  /**
   * Each polled tag's last reading, by the tag's identity: a poll that did not read a
   * tag keeps its older reading, which is then stale.
   */
  readings: Readings;
  /** When each tag's reading was taken (ms since the epoch), by tag key. */
  readAt: ReadonlyMap<string, number>;
  /** When the last poll ended, whatever it read: a reading taken before it is stale. */
  polledAt: number;
  /** The last read or connect error; a read that names no failure clears it. */
  error: string | null;
  /** The read's failure the error names; null for any other error. */
  readFailure: ReadFailure | null;
  /** A failed write: kept until the user's next action, whatever the reads do. */
  writeError: string | null;
  pollCount: number;
  /** The page's round trip of the last read, in ms: shown only when the back end sends no wire time. */
  latency: number;
  /** The last answer's wire response time in µs; null until one arrives. */
  responseUs: number | null;
  link: LinkView | null;
  /** The device this session is on, from its connect until it ends; null without one. */
  device: LiveDevice | null;
}

export type TcpForm = TcpSettings;

/** The master's serial form: a profile's RTU settings, the parity one of the form's choices. */
export interface SerialSettings extends Omit<RtuSettings, 'parity'> {
  parity: Parity;
}

export interface WriteTarget {
  name: string;
  address: number;
  type: string;
  area: string;
  valueText: string;
  /** The address as the table shows it, in the display's convention. */
  addressText?: string;
  /** The tag the row is read as (its order and unit too); what a write sends. */
  tag?: ModbusTag;
}

export interface MasterState {
  session: Session;
  tcpForm: TcpForm;
  /** Bumped when the form's values are replaced from outside, so the form is recreated. */
  tcpFormVersion: number;
  masterTransport: Transport;
  masterSerial: SerialSettings;
  serialPorts: readonly string[];
  detecting: boolean;
  writeTarget: WriteTarget | null;
  /** The session's word order: what a connect sends and how the rows are read. */
  wordOrder: Endianness;
}

export const INITIAL_SESSION: Session = {
  connected: false,
  connecting: false,
  cancelled: false,
  readings: NO_READINGS,
  readAt: new Map(),
  polledAt: 0,
  error: null,
  readFailure: null,
  writeError: null,
  pollCount: 0,
  latency: 0,
  responseUs: null,
  link: null,
  device: null,
};

export const INITIAL_MASTER: MasterState = {
  session: INITIAL_SESSION,
  tcpForm: { ...TCP_DEFAULTS },
  tcpFormVersion: 0,
  masterTransport: 'tcp',
  masterSerial: { ...RTU_DEFAULTS },
  serialPorts: [],
  detecting: false,
  writeTarget: null,
  wordOrder: 'big',
};

export function setSession(store: AppStore, patch: Partial<Session>): void {
  store.set((s) => ({ session: { ...s.session, ...patch } }));
}
