// The page's side of the command interface: every command the page sends with the
// shape of its arguments, the records those arguments and the events carry, and the
// event names. Keys are the back end's, as its argument reader takes them; the test
// of recorded page calls (tests/page_calls) runs each call through that reader.
import type { EventHandler, Unlisten } from './bridge';

export type { EventHandler, Unlisten };

/** One polled value as the back end's "read_tags" and "write_tag" take it. */
export interface ModbusTag {
  name: string;
  /** The zero-based offset on the wire, 0–65535, in every area. */
  address: number;
  register_area: string;
  type: string;
  scale: number;
  /** This tag's word order; absent: the session's. */
  endianness?: string;
  /** This tag's unit id; absent: the session's. */
  unit_id?: number;
}

/**
 * One tag of a "read_tags" answer asked with words: its value ({"Float64": x}, or
 * {"Int64": "<digits>"} / {"UInt64": "<digits>"} for a 64-bit integer) and the register
 * words it was decoded from, as the device sent them ([] without a value).
 */
export interface TagReading {
  value: unknown;
  words: readonly number[];
}

/**
 * Why a read got no answer: exception (the device's, `code` its number), timeout, lost
 * (the connection failed or is lost), malformed (an answer that breaks the protocol or
 * does not fit the request) or refused (disconnected before or during the request).
 */
export type FailureKind = 'exception' | 'timeout' | 'lost' | 'malformed' | 'refused';

/** A read's failure and the request it failed on (all 0 when none was sent); `text` is for people. */
export interface ReadFailure {
  kind: FailureKind;
  /** The exception code; 0 for the other kinds. */
  code: number;
  function: number;
  address: number;
  count: number;
  unit_id: number;
  /** "Exception 02 Illegal Data Address: FC3 at 4999, 2 registers, unit 1" */
  text: string;
}

/** What "read_tags" with failures answers: the readings as otherwise, and the read's first failure. */
export interface ReadAnswer {
  readings: unknown;
  failure: ReadFailure | null;
}

/** How a master session waits, retries and comes back: in the TCP config, and as connect_rtu's settings. */
export interface SessionConfig {
  /** One request's wait for its answer, 20..60000 ms. */
  timeout_ms: number;
  /** Times a request that timed out is sent again, 0..5. */
  retries: number;
  auto_reconnect: boolean;
  /** The longest pause between reconnect tries, 1..300 s. */
  reconnect_max_s: number;
}

/** The master's TCP connection. The poll interval is the page's own, not sent. */
export interface ConnectConfig extends SessionConfig {
  ip: string;
  port: number;
  unit_id: number;
  endianness: string;
}

export interface SlaveConfig {
  port: number;
  unit_id: number;
  register_count: number;
  bind_addr: string;
  /** Off: only unit_id is answered (default on, as gateways do). */
  answer_any_unit?: boolean;
  /** IP addresses of the masters let in; left out or empty: anyone. */
  allowed_masters?: readonly string[];
  /** Every write answered with exception 01, nothing changed (default off). */
  read_only?: boolean;
}

/** One of the machine's own addresses, as "list_local_addresses" answers them. */
export interface LocalAddress {
  address: string;
  interface: string;
  loopback: boolean;
}

/** The slave's four tables; "holding" where a command leaves it out. */
export type SlaveArea = 'holding' | 'input' | 'coil' | 'discrete';

/** A serial line as "connect_rtu" and "slave_start_rtu" take it. */
export interface SerialLineConfig {
  port_name: string;
  baud_rate: number;
  data_bits: number;
  stop_bits: number;
  parity: string;
}


/** One simulated quantity. A counter takes 4 registers (u64, high word first), a gauge 2 (float32, high word first). */
export interface SimRegisterDef {
  name: string;
  unit: string;
  description: string;
  initial: number;
  min: number;
  max: number;
  drift: number;
  is_counter: boolean;
  counter_rate: number;
  /** Optional for the back end (false when absent); the page sets it only on definitions it shows as locked. */
  locked?: boolean;
  /** What the quantity is to the instrument's model ("current_l1", "active_power", ...). */
  role?: string;
  /** A setpoint: keeps what a master writes within min..max; other values get exception 03. */
  writable?: boolean;
}

/** One simulated device: a built-in or user-made device template. */
export interface SimDeviceProfile {
  id: string;
  manufacturer: string;
  model: string;
  description: string;
  /** Holding-register address of the first word of the first quantity, 0..65535. */
  base_address: number;
  registers: SimRegisterDef[];
}

/** One probed host of a subnet scan, as "scan_network" answers it. */
export interface ScanResult {
  ip: string;
  port_open: boolean;
  /** The host's name from the system's ARP table; null when it has none. */
  hostname: string | null;
  /** What answered on the open port; null for a closed one. */
  answer: ScanAnswer | null;
  /** The exception code of an "exception" or "gateway" answer; null otherwise. */
  code: number | null;
  identity: DeviceIdentity | null;
  /** The answer in words: "Modbus device: Acme PM-100, 1.2", "port open, not Modbus". */
  summary: string | null;
}

/**
 * "registers" and "exception": a device; "gateway": 0A/0B, no device at that unit;
 * "not_modbus", "silent" (no answer in time), "closed" (closed without answering).
 */
export type ScanAnswer = 'registers' | 'exception' | 'gateway' | 'not_modbus' | 'silent' | 'closed';

/** Who a device says it is (function 43/14, or 17's readable text); null fields it left out. */
export interface DeviceIdentity {
  vendor: string | null;
  product_code: string | null;
  revision: string | null;
  server_id: string | null;
}

/** One unit that answered a unit scan; silent units are left out. */
export interface UnitScanResult {
  unit_id: number;
  answer: 'registers' | 'exception' | 'gateway';
  code: number | null;
  identity: DeviceIdentity | null;
  summary: string;
}

/** Offsets first..last of one area, both included. */
export interface OffsetRange {
  first: number;
  last: number;
}

/** What "probe_ranges" found: the ranges read, and what the budget (or a cancel) left unprobed. */
export interface RangeMap {
  ranges: OffsetRange[];
  unprobed: OffsetRange[];
  requests: number;
  cancelled: boolean;
}

/** One reading of "guess_word_order"'s ranking, most plausible first. */
export interface OrderGuess {
  type: string;
  order: string;
  /** The latest poll's value read this way; null when it is not a number. */
  value: number | null;
  /** 0 for a rejected reading. */
  score: number;
  reason: string;
  best: boolean;
}

/** What became of a request: "request" on TX rows, one of the others on RX rows. */
export type TrafficOutcome = 'request' | 'answer' | 'exception' | 'timeout' | 'error';

/** "TX" for a request sent, "RX" for what became of it. */
export type TrafficDirection = 'TX' | 'RX';

/** One master request or response, as the "traffic-log" event carries it. */
export interface TrafficLogEntry {
  timestamp: number;
  direction: TrafficDirection;
  function_code: number;
  address: number;
  data: string;
  length: number;
  /** The whole frame as upper-case hex pairs split by spaces (TCP with its header, RTU with its CRC); "" for none. */
  frame: string;
  unit_id: number;
  /** TCP's transaction id; 0 over a serial line. */
  transaction_id: number;
  /** 'tls': the frame as it was inside a Modbus/TCP Security session. */
  medium: 'tcp' | 'rtu' | 'tls';
  outcome: TrafficOutcome;
  /** What failed, on exception, timeout and error rows; "" otherwise. */
  text: string;
  /** Send of the request's first byte to the answer's last, on answer and exception rows; else 0. */
  response_us: number;
  /** The master device the entry belongs to ("default" when the command named none). */
  device?: string;
  /** Where the request really went: the TCP peer's address, or the serial port's name. */
  peer_address?: string;
  /** The TCP peer's real port; absent on a serial line. */
  peer_port?: number;
}

export type ConnectionStateName = 'connecting' | 'connected' | 'lost' | 'reconnecting' | 'disconnected';

/** The master connection's state, as the "connection-state" event carries it. */
export interface ConnectionStateChange {
  /** The master device whose connection this is. */
  device?: string;
  state: ConnectionStateName;
  detail: string;
  /** While lost with a reconnect pending: when it is tried. */
  retry_in_ms?: number;
}

/** One row of "device_list" (and what "device_rename" answers). The master commands take
 * an optional `device` id (1–64 of [A-Za-z0-9_.-], "default" when left out). */
export interface DeviceListEntry {
  device: string;
  name: string;
  state: ConnectionStateName;
  /** What the last connect or connect_rtu was given; null before one. */
  config: Record<string, unknown> | null;
}

/** What "reconnect_now" answers: false when a try was under way already. */
export interface ReconnectNowAnswer {
  started: boolean;
}

/** What "master_stats" answers: counts since connect or the last reset. */
export interface MasterStats {
  requests: number;
  responses: number;
  /** A total, or the counts by exception code. */
  exceptions: number | Record<string, number>;
  timeouts: number;
  errors: number;
  retries: number;
  reconnects: number;
  response_us: { min: number; mean: number; max: number; p50: number; p95: number; p99: number };
}

type NoArgs = Record<string, never>;

/** Each command's arguments, keyed as the back end reads them. */
export interface CommandArgs {
  connect: { config: ConnectConfig };
  disconnect: NoArgs;
  /** With words: one TagReading per tag. With failures: a ReadAnswer, also when nothing was read. */
  read_tags: { tags: readonly ModbusTag[]; words?: boolean; failures?: boolean };
  /**
   * A value the dialog cannot read as a number goes as null; the back end refuses it with
   * its own text. A 64-bit integer goes as decimal text, every digit kept.
   */
  write_tag: { tag: ModbusTag; value: number | string | null; /** 5, 6, 15 or 16; absent: the back end chooses. */ function?: number };
  slave_start: { config: SlaveConfig };
  slave_stop: NoArgs;
  /**
   * Answers {"running", "masters" (null on a serial line), "requests" since the start,
   * "listening" ("127.0.0.1:5020", null on a serial line), "reachable_from_network", "read_only"}.
   */
  slave_status: NoArgs;
  /** Answers LocalAddress[]. */
  list_local_addresses: NoArgs;
  /** unit_id: the unit whose tables are meant; without it, the slave's first unit. */
  slave_read_registers: { start: number; count: number; area?: SlaveArea; unit_id?: number };
  slave_write_register: { address: number; value: number; area?: SlaveArea; unit_id?: number };
  /** Both answer the units served then: SlaveUnitRecord[]. */
  slave_add_unit: { unit_id: number; register_count: number };
  slave_remove_unit: { unit_id: number };
  /** Every sim_ command's unit_id: the unit whose simulation is meant; without it, the slave's first unit. */
  sim_load_profile: { profile: SimDeviceProfile; unit_id?: number };
  /** time_scale: simulated seconds per real second (default 1); day_cycle: the sun sets at 18:00 simulated time. */
  sim_start: { profile: SimDeviceProfile; interval_ms: number; seed?: number; time_scale?: number; day_cycle?: boolean; unit_id?: number };
  sim_stop: { unit_id?: number };
  sim_lock_register: { register_index: number; locked: boolean; unit_id?: number };
  sim_read_values: { unit_id?: number };
  /** Random values over first..last of a table (the whole table without them). Answers {"written"}. */
  sim_randomise: { area: SlaveArea; first?: number; last?: number; seed?: number; unit_id?: number };
  /** Registers counted up by one at each tick of the playing simulation. Answers {"ranges"}. */
  sim_increment: { area: SlaveArea; first: number; last: number; unit_id?: number };
  sim_increment_clear: { unit_id?: number };
  /** A scenario timeline played on the slave; the steps without a unit_id mean unit_id's. Answers {"steps", "loop", "period_s"}. */
  sim_scenario_start: { scenario: object; unit_id?: number };
  sim_scenario_stop: NoArgs;
  /** One fault on a unit (one of each kind). Both answer the unit's faults now set: FaultRecord[]. */
  sim_fault: FaultArgs & { unit_id?: number };
  /** Without kind: every fault of the unit. */
  sim_fault_clear: { unit_id?: number; kind?: FaultKind };
  /** Answers ScanResult[]; an open port is asked at unit_id (default 1). */
  scan_network: { subnet: string; port: number; unit_id?: number };
  /** Answers UnitScanResult[]; progress as "scan-progress" with scan "units". */
  scan_units: { host: string; port: number; first: number; last: number; timeout_ms: number; concurrency: number };
  /** Answers RangeMap: which offsets of an area the device reads, within the request budget. */
  probe_ranges: { host: string; port: number; unit_id: number; area: string; first: number; last: number; max_requests: number };
  /** Ends the unit scans (and range probes) running: {"cancelled": count}. */
  scan_cancel: NoArgs;
  /** words: one poll's words, or several polls oldest first. Answers OrderGuess[]. */
  guess_word_order: { words: readonly number[] | readonly (readonly number[])[]; type?: string };
  list_serial_ports: NoArgs;
  /** Without settings: the back end's defaults (a 5 s wait, no retry, reconnect pauses up to 10 s). */
  connect_rtu: { serial_config: SerialLineConfig; unit_id: number; settings?: SessionConfig };
  auto_detect_rtu: { port_name: string; unit_id: number };
  slave_start_rtu: { serial_config: SerialLineConfig; register_count: number; unit_id?: number };
  /** The path comes from the file chooser; columns are the tag names. */
  logger_start: { path: string; columns: readonly string[] };
  /** One poll: its time and one cell per column (null for a value not read). */
  logger_append: { time_ms: number; cells: readonly (string | null)[] };
  logger_roll: { columns: readonly string[] };
  logger_stop: NoArgs;
  master_stats: { reset: boolean };
  /** The profile files as they are on disk now. */
  profile_list: NoArgs;
  /**
   * expect_revision: the revision the profile had when it was loaded, null for a name
   * not saved before; force replaces whatever is on disk.
   */
  profile_save: { name: string; profile: object; expect_revision: string | null; force?: boolean };
  /** expect_revision: the revision loaded; without it whatever is on disk goes. */
  profile_delete: { name: string; expect_revision?: string };
  /** The one-time move of the profiles the window's storage held, as stored there. */
  profile_import: { profiles: readonly object[] };
  /** The work a workspace file would hold, kept in the state folder between starts. */
  state_save: { text: string };
  /** The kept work's text, or null when none is kept. */
  state_load: NoArgs;
  /** Keeps a kept file the page could not read aside, as workspace.json.broken. */
  state_set_aside: NoArgs;
  /** While the connection is lost: the next reconnect try now. Answers ReconnectNowAnswer. */
  reconnect_now: NoArgs;
  /** Disconnects the device and forgets it; "default" is not removed. */
  device_remove: { device: string };
  /** code 1 basic, 2 regular, 3 extended, 4 the one object_id. Answers DeviceIdentification. */
  read_device_identification: { code: number; object_id?: number; unit_id?: number };
  /** Answers {"confirmed"}. */
  mask_write_register: { address: number; and_mask: number; or_mask: number; unit_id?: number };
  /** Answers {"values"}: the words read after the write. */
  read_write_registers: { read_address: number; read_count: number; write_address: number; values: readonly number[]; unit_id?: number };
  /** pdu: hex bytes, function code first. Answers RawAnswer. */
  raw_pdu: { pdu: string; unit_id?: number };
}

/** The faults a slave's unit can be given (the page sets the first four). */
export type FaultKind = 'delay' | 'drop' | 'exception' | 'busy' | 'close_after' | 'wrong_transaction';
export type FaultArgs =
  | { kind: 'delay'; ms: number; function?: number; first?: number; last?: number }
  | { kind: 'delay'; min_ms: number; max_ms: number; function?: number; first?: number; last?: number }
  | { kind: 'drop'; fraction: number; seed?: number }
  | { kind: 'exception'; code: number; function?: number; first?: number; last?: number }
  | { kind: 'busy'; seconds: number }
  | { kind: 'close_after'; requests: number }
  | { kind: 'wrong_transaction' };
/** A fault set, as sim_fault answers it: its arguments and the fault in words. */
export type FaultRecord = FaultArgs & { text: string };

export type CommandName = keyof CommandArgs;

// One entry per command, so a command added above without being listed here fails to compile.
const COMMANDS: { readonly [C in CommandName]: true } = {
  connect: true,
  disconnect: true,
  read_tags: true,
  write_tag: true,
  slave_start: true,
  slave_stop: true,
  slave_status: true,
  list_local_addresses: true,
  slave_read_registers: true,
  slave_write_register: true,
  slave_add_unit: true,
  slave_remove_unit: true,
  sim_load_profile: true,
  sim_start: true,
  sim_stop: true,
  sim_lock_register: true,
  sim_read_values: true,
  sim_randomise: true,
  sim_increment: true,
  sim_increment_clear: true,
  sim_scenario_start: true,
  sim_scenario_stop: true,
  sim_fault: true,
  sim_fault_clear: true,
  scan_network: true,
  scan_units: true,
  scan_cancel: true,
  probe_ranges: true,
  guess_word_order: true,
  list_serial_ports: true,
  connect_rtu: true,
  auto_detect_rtu: true,
  slave_start_rtu: true,
  logger_start: true,
  logger_append: true,
  logger_roll: true,
  logger_stop: true,
  master_stats: true,
  profile_list: true,
  profile_save: true,
  profile_delete: true,
  profile_import: true,
  state_save: true,
  state_load: true,
  state_set_aside: true,
  reconnect_now: true,
  device_remove: true,
  read_device_identification: true,
  mask_write_register: true,
  read_write_registers: true,
  raw_pdu: true,
};

/** Every command the page sends; the recorded-calls test expects a call of each. */
export const PAGE_COMMANDS = Object.keys(COMMANDS) as CommandName[];

/** What read_device_identification answers: objects by id ("0" vendor … "6" application name, 128 and up the device's own). */
export interface DeviceIdentification {
  conformity: number;
  objects: Record<string, string>;
}

/** What raw_pdu answers: the answer PDU as hex, and the exception's text for an exception answer. */
export interface RawAnswer {
  pdu: string;
  function: number;
  exception?: string;
}

/** Sends one command; rejects with the back end's error text. */
export type Invoke = <C extends CommandName>(name: C, args: CommandArgs[C]) => Promise<unknown>;

/** A profile file: its profile's name, its revision (changes whenever the file does) and the profile. */
export interface ProfileFile {
  name: string;
  revision: string;
  profile: unknown;
}

/** A file of the profile folder that holds no profile, and why. */
export interface SkippedProfileFile {
  file: string;
  reason: string;
}

/** What profile_list answers: the folder and its profiles, oldest change first. */
export interface ProfileListing {
  folder: string;
  profiles: ProfileFile[];
  skipped: SkippedProfileFile[];
}

/**
 * Why a save or delete was refused: a profile of that name was saved meanwhile ("exists"),
 * changed ("changed") or deleted ("removed") since the page loaded it.
 */
export type ProfileConflict = 'exists' | 'changed' | 'removed';

/** What profile_save answers; revision: the new one, or on a conflict the one on disk (null: none). */
export type ProfileSaveAnswer = { saved: true; revision: string } | { saved: false; conflict: ProfileConflict; revision: string | null };

/** What profile_delete answers: deleted is false when there was no file. */
export type ProfileDeleteAnswer = { deleted: boolean } | { deleted: false; conflict: ProfileConflict; revision: string | null };

/** What profile_import answers: the names written, those kept because a file of that name was there, and entries that are no profile. */
export interface ProfileMoveAnswer {
  folder: string;
  moved: string[];
  kept: string[];
  refused: SkippedProfileFile[];
}

/**
 * What a slave log record is: a master's request served, a change of the tables no
 * request made (a simulation tick), an error (a request rejected or refused, records
 * dropped) or anything else.
 */
export type SlaveLogKind = 'request' | 'change' | 'error' | 'info';

/** A record of the slave server's own log, as the "slave-log" event carries it. */
export interface SlaveLogLine {
  timestamp: number;
  /** The request's function code; 0 for a record of no request. */
  function_code: number;
  address: number;
  quantity: number;
  message: string;
  kind: SlaveLogKind;
  /** The unit whose tables served the request or a simulation tick changed; 0 for the others. */
  unit_id: number;
}

/** One unit a slave serves, as slave_add_unit, slave_remove_unit and slave_status answer it. */
export interface SlaveUnitRecord {
  unit_id: number;
  register_count: number;
  requests: number;
}

/** What every data logger command answers. */
export interface LoggerStatus {
  device?: string;
  running: boolean;
  file: string;
  rows: number;
}

/** A download the window stored: where (home as ~), or why it failed. */
export interface FileSaved {
  shown?: string;
  error?: string;
}

export const TRAFFIC_LOG_EVENT = 'traffic-log';
export const SLAVE_LOG_EVENT = 'slave-log';
export const FILE_SAVED_EVENT = 'file-saved';
export const SCAN_PROGRESS_EVENT = 'scan-progress';
export const CONNECTION_STATE_EVENT = 'connection-state';
export const EVENTS_DROPPED_EVENT = 'events-dropped';

/** Events the back end dropped while the page was too busy to take them: how many, and its words. */
export interface EventsDropped {
  count: number;
  message: string;
}

/** As each probe of a scan ends: probes ended, of all; scan "units" for a unit scan's. */
export interface ScanProgress {
  probed: number;
  total: number;
  scan?: 'units';
}

/** What each event carries. Payloads come unchecked; their readers test them. */
export interface EventPayloads {
  [TRAFFIC_LOG_EVENT]: TrafficLogEntry;
  [SLAVE_LOG_EVENT]: SlaveLogLine;
  [FILE_SAVED_EVENT]: FileSaved;
  [SCAN_PROGRESS_EVENT]: ScanProgress;
  [CONNECTION_STATE_EVENT]: ConnectionStateChange;
  [EVENTS_DROPPED_EVENT]: EventsDropped;
}

export type EventName = keyof EventPayloads;

export type Listen = (event: EventName, handler: EventHandler) => Unlisten;

/** A file the user chose: its path and the same path as the page shows it (home as ~). */
export interface ChosenFile {
  path: string;
  shown: string;
}

/**
 * The window's file chooser and the one thing done with its answer. Each resolves with
 * null when the user cancelled and rejects with the error text.
 */
export interface Files {
  /** Writes the content (base64 bytes when `base64`) to the file chosen. */
  save(title: string, name: string, content: string, base64?: boolean): Promise<ChosenFile | null>;
  /** Reads the text of the file chosen. */
  open(title: string): Promise<(ChosenFile & { text: string }) | null>;
  /** Only the path, for a file the back end writes. */
  choose(title: string, name: string): Promise<ChosenFile | null>;
  /** Writes the content again to a file the chooser gave before, asking nothing. */
  saveTo(path: string, content: string): Promise<ChosenFile>;
}

/** The window around the page (app/shell/close_request.hpp). */
export interface WindowControl {
  /** Closes the window now, asking nothing. */
  close(): Promise<void>;
  /** As the window manager's close: the page's close question comes first. */
  quit(): Promise<void>;
}

/** The back end as the state modules and views reach it: the bridge's calls, typed. */
export interface BackEnd {
  invoke: Invoke;
  listen: Listen;
  files: Files;
  window: WindowControl;
}
