// Records shared by the page's pure logic. The device-profile records mirror what the
// back end's reader accepts for "sim_load_profile" and "sim_start", key for key.

/** One simulated quantity. A counter takes 4 registers (u64, high word first), a gauge 2 (float32, high word first). */
export interface SimRegisterDef {
  name: string;
  unit: string;
  description: string;
  initial: number;
  min: number;
  max: number;
  drift: number;
  isCounter: boolean;
  counterRate: number;
  /** Optional for the back end (false when absent); the page sets it only on definitions it shows as locked. */
  locked?: boolean;
}

/** One simulated device: a built-in or user-made device template. */
export interface SimDeviceProfile {
  id: string;
  manufacturer: string;
  model: string;
  description: string;
  /** Holding-register address of the first word of the first quantity, 0..65535. */
  baseAddress: number;
  registers: SimRegisterDef[];
}

export type LogDirection = 'tx' | 'rx' | 'info' | 'error';

/** One line of the communication log. */
export interface EventLogEntry {
  /** Milliseconds since the Unix epoch, stamped when the entry is appended. */
  timestamp: number;
  direction: LogDirection;
  message: string;
}

/** One master request or response, as the "traffic-log" event carries it. */
export interface TrafficLogEntry {
  timestamp: number;
  /** "TX" for a request sent; anything else is a received answer. */
  direction: string;
  function_code: number;
  address: number;
  data: string;
  length: number;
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

/** One probed host of a subnet scan, as "scan_network" answers it. */
export interface ScanResult {
  ip: string;
  port_open: boolean;
  /** The host's name from the system's ARP table; null when it has none. */
  hostname: string | null;
}
