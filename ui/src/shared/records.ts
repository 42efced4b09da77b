// Records of the page's own state that more than one feature uses. What goes over the
// wire is in ../wire.

export type LogDirection = 'tx' | 'rx' | 'info' | 'error';
/**
 * What a log line is, for the log's filter: a master's request the slave served, one it
 * turned away, a change of the slave's tables, an error of no request, or anything else.
 */
export type LogKind = 'request' | 'turned-away' | 'change' | 'error' | 'other';
/** Which mode's log a line belongs to: each mode shows its own. */
export type LogSide = 'master' | 'slave';

/** One line of the communication log. */
export interface EventLogEntry {
  /** Milliseconds since the Unix epoch, stamped when the entry is appended. */
  timestamp: number;
  direction: LogDirection;
  message: string;
}

export type RegisterArea = 'holding' | 'input' | 'coil' | 'discrete';
export type BlockType = 'uint16' | 'int16' | 'uint32' | 'int32' | 'float32' | 'uint64' | 'int64' | 'float64' | 'string' | 'bool';
/** A word order as the back end names it; "session" (a block's default) takes the session's. */
export type WordOrder = 'big' | 'little' | 'swapped' | 'little_swapped';

/** What a user gave one tag: a name in place of the block's default, a unit, a description. */
export interface TagLabel {
  name?: string;
  unit?: string;
  description?: string;
}

/** A named run of registers that the master polls. Stored profiles may carry other type or area texts. */
export interface RegisterBlock {
  name: string;
  /** The zero-based offset on the wire of the first register or bit. */
  address: number;
  quantity: number;
  type: BlockType | string;
  area: RegisterArea | string;
  /** This block's word order; absent or "session": the session's. */
  wordOrder?: WordOrder | 'session';
  /** This block's unit id; absent or null: the session's. */
  unitId?: number | null;
  /** Per tag, in the block's order; a tag without one keeps its default name. */
  labels?: TagLabel[];
  /** The factor the back end multiplies each raw value by; absent: 1. */
  scale?: number;
  /** Fixed decimals of the block's values; absent: as many as the type and scale need. */
  decimals?: number;
}

/** How a master session waits for answers and comes back after losing its device. */
export interface SessionOptions {
  timeoutMs: number;
  retries: number;
  autoReconnect: boolean;
  /** The longest pause between reconnect tries, 1–300 s. */
  reconnectMaxS: number;
}

export interface TcpSettings extends SessionOptions {
  host: string;
  port: number;
  unitId: number;
  pollInterval: number;
}

export interface RtuSettings extends SessionOptions {
  port: string;
  baudRate: number;
  dataBits: number;
  stopBits: number;
  parity: string;
  unitId: number;
}

export type MasterTransport = 'tcp' | 'rtu';
/** How a master or the slave reaches the line: TCP or a serial port. */
export type Transport = MasterTransport;

/** A saved master set-up, stored under "quorvik-conn-profiles". */
export interface ConnectionProfile {
  name: string;
  transport: MasterTransport;
  tcp: TcpSettings;
  rtu: RtuSettings;
  /** "big", "little", "swapped" or "little_swapped"; profiles stored before it was kept read as "big". */
  wordOrder: string;
  blocks: RegisterBlock[];
  /** "offset": block addresses are wire offsets. Absent in profiles stored before, whose addresses are read as legacyOffset does. */
  addresses?: 'offset';
}

export interface TrendPoint {
  /** Milliseconds since the Unix epoch. */
  t: number;
  v: number;
}

/** A plotted tag row: points oldest first, at most 500. */
export interface TrendSeries {
  name: string;
  color: string;
  points: TrendPoint[];
  /** The device and tag the series follows; without them, the selected device's tag of that name. */
  device?: string;
  tag?: string;
  /** The tag's unit where it has one: series of one unit share an axis. */
  unit?: string;
}

export type DisplayFormat = 'dec' | 'hex' | 'bin';

/** One row of the decoded register table shown while a device template is loaded. */
export interface DecodedRegisterRow {
  address: number;
  /** Registers the definition occupies: 4 for a counter, 2 otherwise. */
  count: 2 | 4;
  name: string;
  unit: string;
  /** The words as four upper-case hex digits each, joined by spaces. */
  raw: string;
  /** The words as numbers. */
  decimals: number[];
  /** The words in decimal joined by ", ", as the Decimal column shows them. */
  decimalsText: string;
  type: string;
  decoded: string;
}
