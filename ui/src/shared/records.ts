// Records of the page's own state that more than one feature uses. What goes over the
// wire is in ../wire.

export type LogDirection = 'tx' | 'rx' | 'info' | 'error';

/** One line of the communication log. */
export interface EventLogEntry {
  /** Milliseconds since the Unix epoch, stamped when the entry is appended. */
  timestamp: number;
  direction: LogDirection;
  message: string;
}

export type RegisterArea = 'holding' | 'input' | 'coil' | 'discrete';
export type BlockType = 'uint16' | 'int16' | 'int32' | 'float32' | 'float64' | 'string';

/** A named run of registers that the master polls. Stored profiles may carry other type or area texts. */
export interface RegisterBlock {
  name: string;
  address: number;
  quantity: number;
  type: BlockType | string;
  area: RegisterArea | string;
}

export interface TcpSettings {
  host: string;
  port: number;
  unitId: number;
  pollInterval: number;
}

export interface RtuSettings {
  port: string;
  baudRate: number;
  dataBits: number;
  stopBits: number;
  parity: string;
  unitId: number;
}

export type MasterTransport = 'tcp' | 'rtu';

/** A saved master set-up, stored under "quorvik-conn-profiles". */
export interface ConnectionProfile {
  name: string;
  transport: MasterTransport;
  tcp: TcpSettings;
  rtu: RtuSettings;
  /** "big", "little" or "swapped"; profiles stored before it was kept read as "big". */
  wordOrder: string;
  blocks: RegisterBlock[];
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
