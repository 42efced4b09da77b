// All UI state of the window, in one store at the top. Slices that later views fill in
// (traffic, trend chart, slave, simulator, profiles) start here with their initial values.
import { DEFAULT_BLOCKS, type BlockFields, type RegisterBlock } from '../blocks/blocks';
import { STORED_LOG_LIMIT } from '../log/eventLogCsv';
import type { LogFilter } from '../log/logFilter';
import { LogRing } from '../log/logRing';
import { LOGGER_IDLE, type LoggerView } from '../logger/logger';
import { PROFILES_KEY, RTU_DEFAULTS, TCP_DEFAULTS } from '../profiles/profileCompare';
import type { DisplayFormat } from '../shared/format';
import type { ConnectionProfile, RtuSettings, SessionOptions, TcpSettings, TrendSeries, WordOrder } from '../shared/records';
import { NO_READINGS, type Readings } from '../shared/readings';
import type { TextStore } from '../shared/storage';
import { createStore, type Store } from '../shared/store';
import { CUSTOM_TEMPLATES_KEY, readCustomTemplates } from '../simulator/deviceTemplates';
import { INITIAL_SIM, type SimState } from '../simulator/simState';
import { newTrafficRing, type TrafficRing } from '../log/trafficRows';
import { INITIAL_STATS, type StatsState } from '../stats/stats';
import type { LiveDevice } from '../master/liveDevice';
import type { SlaveStatusView } from '../slave/slaveStatus';
import type { ConnectionStateName, LocalAddress, ModbusTag, ProfileConflict, ReadFailure, ScanResult, SimDeviceProfile, SlaveArea } from '../wire';

export type Mode = 'master' | 'slave';
export type NarrowTab = 'connect' | 'data' | 'blocks' | 'template' | 'log';
export type BottomTab = 'log' | 'traffic' | 'trend' | 'stats';
export type Endianness = WordOrder;
export type Transport = 'tcp' | 'rtu';
export type Parity = 'none' | 'even' | 'odd';
/** The slave's data tabs: one per table, and the loaded template's decoded view. */
export type SlaveTab = SlaveArea | 'template';

/** The tab shown: the template's view falls back to the holding registers without a template. */
/** A unit a running slave serves. */
export interface SlaveUnitView {
  unitId: number;
  registerCount: number;
}

/** The unit shown: the one chosen, else the first served. */
export function shownUnit(s: Pick<UiState, 'slaveUnit' | 'slaveUnits'>): number | null {
  return s.slaveUnit ?? s.slaveUnits[0]?.unitId ?? null;
}

/**
 * What a read or write of the tables shown adds to its call: the unit when one other
 * than the first is chosen. A slave of one unit's calls stay as they were.
 */
export function unitArg(s: Pick<UiState, 'slaveUnit' | 'slaveUnits'>): { unit_id?: number } {
  return s.slaveUnit === null || s.slaveUnit === s.slaveUnits[0]?.unitId ? {} : { unit_id: s.slaveUnit };
}

export function shownSlaveTab(s: Pick<UiState, 'slaveTab' | 'sim'>): SlaveTab {
  return s.slaveTab === 'template' && s.sim.template === null ? 'holding' : s.slaveTab;
}

export { PROFILES_KEY, CUSTOM_TEMPLATES_KEY };

export const NARROW_BELOW = 768;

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

export interface SlaveSettings {
  port: number;
  unitId: number;
  /** Registers served and read back; shared by the TCP and the serial form. */
  registerCount: number;
  refreshMs: number;
  /** TCP: answer every unit id, as gateways do (left out: on); off answers only unitId. */
  answerAnyUnit?: boolean;
  /** TCP: the address listened on (left out: all interfaces, 0.0.0.0). */
  bindAddr?: string;
  /** TCP: the masters let in, comma-separated as typed (left out or empty: anyone). */
  allowedMasters?: string;
  /** TCP: every write refused with exception 01 (left out: off). */
  readOnly?: boolean;
}

/** The slave's serial line: the same settings without a unit id. */
export type SlaveSerialSettings = Omit<SerialSettings, 'unitId' | keyof SessionOptions>;

export interface WriteTarget {
  name: string;
  address: number;
  type: string;
  area: string;
  valueText: string;
  /** The tag the row is read as (its order and unit too); what a write sends. */
  tag?: ModbusTag;
}

/** A removal waiting for the user's yes. */
export type RemovalQuestion =
  | { kind: 'remove-block'; index: number; name: string }
  | { kind: 'delete-profile'; name: string }
  /** A save or delete that would replace what was done to the profile outside this window. */
  | { kind: 'profile-conflict'; name: string; conflict: ProfileConflict; action: 'save' | 'delete'; revision: string | null };

/** A pick that would change the form of a live session: done only after a yes, which ends the session first. */
export type SwitchQuestion = { kind: 'switch-host'; host: string; port: number } | { kind: 'switch-profile'; name: string };

export type Confirmation = RemovalQuestion | SwitchQuestion;

export function isSwitchQuestion(c: Confirmation): c is SwitchQuestion {
  return c.kind === 'switch-host' || c.kind === 'switch-profile';
}

/** The block form's texts, and which block it edits. */
export interface BlockEditor extends BlockFields {
  /** Position of the block being edited inline, or null while adding. */
  editing: number | null;
  /** While editing inline: the add form as it was, given back when the edit ends. */
  adding?: BlockFields | null;
}

export type TableColumn = 'name' | 'address' | 'hex' | 'type' | 'value' | 'trend';

export interface TableSort {
  column: TableColumn;
  direction: 'asc' | 'desc';
}

export interface UiState {
  mode: Mode;
  leftWidth: number;
  rightWidth: number;
  dataHeight: number;
  narrow: boolean;
  narrowTab: NarrowTab;
  bottomTab: BottomTab;
  aboutOpen: boolean;
  /** The communication log's entries, changed in place: views watch logVersion. */
  log: LogRing;
  /** Bumped by every change of the log. */
  logVersion: number;
  /** The traffic monitor's rows, changed in place: views watch trafficVersion. */
  traffic: TrafficRing;
  trafficVersion: number;
  stats: StatsState;
  /** The slave view's choice of log lines; the master view shows them all. */
  logFilter: LogFilter;
  confirm: Confirmation | null;

  session: Session;
  tcpForm: TcpForm;
  /** Bumped when the form's values are replaced from outside, so the form is recreated. */
  tcpFormVersion: number;
  masterTransport: Transport;
  masterSerial: SerialSettings;
  serialPorts: readonly string[];
  detecting: boolean;
  writeTarget: WriteTarget | null;

  format: DisplayFormat;
  oneBased: boolean;
  wordOrder: Endianness;
  selectedBlock: number;
  tableSort: TableSort | null;
  /** Position in the shown rows of the last clicked row. */
  highlightedRow: number | null;
  /** Name of the row whose words the decode view shows; null: the view is closed. */
  decodeRow: string | null;

  trends: readonly TrendSeries[];
  trendWindow: number;

  slaveTransport: Transport;
  slaveSettings: SlaveSettings;
  slaveSerial: SlaveSerialSettings;
  /** The machine's own addresses, for the slave's choice of where to listen. */
  localAddresses: readonly LocalAddress[];
  slaveRunning: boolean;
  /** The slave's registers as last read, index = register address. */
  slaveRegisters: readonly number[];
  /** Page of the plain register table. */
  slavePage: number;
  /** The data tab shown; 'template' only means something while a template is loaded. */
  slaveTab: SlaveTab;
  /** The words of the shown table other than the holding registers, as last read (bits as 0 or 1). */
  slaveAreaTable: { area: SlaveArea; words: readonly number[] } | null;
  /** The running slave's own figures for the status bar; null while none are known. */
  slaveStatus: SlaveStatusView | null;
  /** The units the running slave serves, the first one first; empty while it is stopped. */
  slaveUnits: readonly SlaveUnitView[];
  /** The unit whose tables the register view shows; null: the first one. */
  slaveUnit: number | null;

  blocks: readonly RegisterBlock[];
  blockEditor: BlockEditor;

  sim: SimState;

  scanSubnet: string;
  scanResults: readonly ScanResult[];
  scanning: boolean;
  /** The port field of the scan, as typed. */
  scanPort: string;
  /** Hosts probed of all while a scan runs; null otherwise. */
  scanProgress: { probed: number; total: number } | null;
  /** The port the results were found on: a pick puts it into the form. */
  scannedPort: number;

  /** The connection profiles on disk when the list was last read, oldest change first. */
  profiles: readonly ConnectionProfile[];
  /** Each listed profile's revision, by name. */
  profileRevisions: ReadonlyMap<string, string>;
  /** Where the profile files are (for the log's words). */
  profileFolder: string;
  /** Name of the loaded or saved profile; null for "-- NEW --". */
  activeProfile: string | null;
  /**
   * The active profile's revision when it was loaded or saved here: a save expects it
   * still on disk, so a change made outside this window since is asked about, even after
   * the list has shown that change.
   */
  activeRevision: string | null;
  /** The save-as control: null while it shows its button, else the name being typed. */
  profileNaming: string | null;
  customTemplates: readonly SimDeviceProfile[];
  logger: LoggerView;
  /** The workspace file the present work was opened from or last saved to; null when none. */
  workspaceFile: WorkspaceFileRef | null;
  /** The work changed since that file was opened or saved. */
  workspaceChanged: boolean;
  /** The window was asked to close and the page asks whether to save those changes first. */
  closeQuestion: boolean;
}

/** Where a workspace file is: its full path and the name the title and log show. */
export interface WorkspaceFileRef {
  path: string;
  name: string;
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

export const EMPTY_BLOCK_EDITOR: BlockEditor = {
  name: '',
  start: '',
  quantity: '',
  type: 'uint16',
  area: 'holding',
  order: 'session',
  unit: '',
  editing: null,
};

const { port, baudRate, dataBits, stopBits, parity } = RTU_DEFAULTS;
const SLAVE_SERIAL_DEFAULTS: SlaveSerialSettings = { port, baudRate, dataBits, stopBits, parity };

export function initialState(storage: TextStore | null, width: number): UiState {
  return {
    mode: 'master',
    leftWidth: 260,
    rightWidth: 220,
    dataHeight: 300,
    narrow: width < NARROW_BELOW,
    narrowTab: 'connect',
    bottomTab: 'log',
    aboutOpen: false,
    log: new LogRing(STORED_LOG_LIMIT),
    logVersion: 0,
    traffic: newTrafficRing(),
    trafficVersion: 0,
    stats: INITIAL_STATS,
    logFilter: 'all',
    confirm: null,

    session: INITIAL_SESSION,
    tcpForm: { ...TCP_DEFAULTS },
    tcpFormVersion: 0,
    masterTransport: 'tcp',
    masterSerial: { ...RTU_DEFAULTS },
    serialPorts: [],
    detecting: false,
    writeTarget: null,

    format: 'dec',
    oneBased: false,
    wordOrder: 'big',
    selectedBlock: 0,
    tableSort: null,
    highlightedRow: null,
    decodeRow: null,

    trends: [],
    trendWindow: 60,

    slaveTransport: 'tcp',
    slaveSettings: { port: 5020, unitId: 1, registerCount: 100, refreshMs: 500, bindAddr: '0.0.0.0', allowedMasters: '', readOnly: false, answerAnyUnit: true },
    slaveSerial: { ...SLAVE_SERIAL_DEFAULTS },
    localAddresses: [],
    slaveRunning: false,
    slaveRegisters: [],
    slavePage: 0,
    slaveTab: 'holding',
    slaveAreaTable: null,
    slaveStatus: null,
    slaveUnits: [],
    slaveUnit: null,

    blocks: DEFAULT_BLOCKS,
    blockEditor: EMPTY_BLOCK_EDITOR,

    sim: INITIAL_SIM,

    scanSubnet: '',
    scanResults: [],
    scanning: false,
    scanPort: '502',
    scanProgress: null,
    scannedPort: 502,

    // Profiles are files: their list comes from the back end once the page is up.
    profiles: [],
    profileRevisions: new Map(),
    profileFolder: '',
    activeProfile: null,
    activeRevision: null,
    profileNaming: null,
    // The stored list is read once here; every later change rewrites the whole key.
    customTemplates: storage ? readCustomTemplates(storage) : [],
    logger: LOGGER_IDLE,
    workspaceFile: null,
    workspaceChanged: false,
    closeQuestion: false,
  };
}

export type AppStore = Store<UiState>;

export function createAppStore(storage: TextStore | null, width: number): AppStore {
  return createStore(initialState(storage, width));
}

export function setSession(store: AppStore, patch: Partial<Session>): void {
  store.set((s) => ({ session: { ...s.session, ...patch } }));
}

/** Selection that stays on an existing block when the list shrinks. */
export function clampSelectedBlock(selected: number, count: number): number {
  if (count === 0) return 0;
  return selected >= count ? count - 1 : selected;
}
