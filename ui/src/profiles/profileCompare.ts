// Connection profiles: the saved master set-ups, the operations of the profile
// selector as pure functions on (stored list, active name), and the modified flag.
// The word order belongs to a set-up (the device needs it); display options and slave
// settings do not.

import { legacyOffset } from '../blocks/addresses';
import { normalBlock, storedBlock, WORD_ORDERS } from '../blocks/blocks';
import { FINITE, FLAG, isObject, lenientMember, TEXT, withPageKeys, type Loose } from '../shared/loose';
import { loadList, type TextStore } from '../shared/storage';
import type {
  ConnectionProfile,
  MasterTransport,
  RegisterBlock,
  RtuSettings,
  SessionOptions,
  TcpSettings,
} from '../shared/records';

/** Where the window's storage kept the profiles before they were files. */
export const PROFILES_KEY = 'quorvik-conn-profiles';

export const SESSION_DEFAULTS = { timeoutMs: 5000, retries: 0, autoReconnect: true, reconnectMaxS: 10 } as const satisfies SessionOptions;
export const TCP_DEFAULTS: Readonly<TcpSettings> = { host: '127.0.0.1', port: 502, unitId: 1, pollInterval: 1000, ...SESSION_DEFAULTS };
export const RTU_DEFAULTS = {
  port: '',
  baudRate: 9600,
  dataBits: 8,
  stopBits: 1,
  parity: 'none',
  unitId: 1,
  ...SESSION_DEFAULTS,
} as const satisfies RtuSettings;

/** The present master settings as the views hold them; a field may be absent. */
export interface MasterSetup {
  transport: MasterTransport;
  tcp: Partial<Record<keyof TcpSettings, unknown>>;
  rtu: Partial<Record<keyof RtuSettings, unknown>>;
  wordOrder: string;
  blocks: readonly RegisterBlock[];
}

export interface ProfileState {
  profiles: readonly ConnectionProfile[];
  /** Name of the active profile, null for "-- NEW --". */
  active: string | null;
}

// A setting that is absent, or not of its kind, takes the form's default.
const text = (o: Loose, key: string, fallback: string) => lenientMember(o, key, TEXT, fallback);
const num = (o: Loose, key: string, fallback: number) => lenientMember(o, key, FINITE, fallback);
const bool = (o: Loose, key: string, fallback: boolean) => lenientMember(o, key, FLAG, fallback);

/** Profiles stored before these settings existed take the defaults. */
function sessionOf(o: Loose): SessionOptions {
  return {
    timeoutMs: num(o, 'timeoutMs', SESSION_DEFAULTS.timeoutMs),
    retries: num(o, 'retries', SESSION_DEFAULTS.retries),
    autoReconnect: bool(o, 'autoReconnect', SESSION_DEFAULTS.autoReconnect),
    reconnectMaxS: num(o, 'reconnectMaxS', SESSION_DEFAULTS.reconnectMaxS),
  };
}

function tcpOf(v: unknown): TcpSettings {
  const t = isObject(v) ? v : {};
  return {
    host: text(t, 'host', TCP_DEFAULTS.host),
    port: num(t, 'port', TCP_DEFAULTS.port),
    unitId: num(t, 'unitId', TCP_DEFAULTS.unitId),
    pollInterval: num(t, 'pollInterval', TCP_DEFAULTS.pollInterval),
    ...sessionOf(t),
  };
}

function rtuOf(v: unknown): RtuSettings {
  const r = isObject(v) ? v : {};
  return {
    port: text(r, 'port', RTU_DEFAULTS.port),
    baudRate: num(r, 'baudRate', RTU_DEFAULTS.baudRate),
    dataBits: num(r, 'dataBits', RTU_DEFAULTS.dataBits),
    stopBits: num(r, 'stopBits', RTU_DEFAULTS.stopBits),
    parity: text(r, 'parity', RTU_DEFAULTS.parity),
    unitId: num(r, 'unitId', RTU_DEFAULTS.unitId),
    ...sessionOf(r),
  };
}

const BLOCK_KEYS = ['name', 'address', 'quantity', 'type', 'area', 'wordOrder', 'unitId', 'scale', 'decimals'] as const;
// The tags' names, units and descriptions, as they are stored.
const labelsText = (b: RegisterBlock) => JSON.stringify(storedBlock(b).labels ?? []);
const SESSION_KEYS = ['timeoutMs', 'retries', 'autoReconnect', 'reconnectMaxS'] as const;

/** The present settings as a profile record. Blocks are copied field by field so that view-only members stay out of storage. */
export function currentSetup(name: string, setup: MasterSetup): ConnectionProfile {
  return {
    name,
    transport: setup.transport,
    tcp: tcpOf(setup.tcp),
    rtu: rtuOf(setup.rtu),
    wordOrder: setup.wordOrder,
    blocks: setup.blocks.map(storedBlock),
    addresses: 'offset',
  };
}

function sameFields<T extends object>(a: T, b: T, keys: readonly (keyof T)[]): boolean {
  return keys.every((k) => a[k] === b[k]);
}

/** Same transport, TCP values and serial values: what the connection forms show. */
export function sameConnection(a: Pick<ConnectionProfile, 'transport' | 'tcp' | 'rtu'>, b: Pick<ConnectionProfile, 'transport' | 'tcp' | 'rtu'>): boolean {
  return (
    a.transport === b.transport &&
    sameFields(a.tcp, b.tcp, ['host', 'port', 'unitId', 'pollInterval', ...SESSION_KEYS]) &&
    sameFields(a.rtu, b.rtu, ['port', 'baudRate', 'dataBits', 'stopBits', 'parity', 'unitId', ...SESSION_KEYS])
  );
}

/** Same transport, word order, TCP values, serial values and blocks (in order); names are not compared. */
export function sameSetup(a: ConnectionProfile, b: ConnectionProfile): boolean {
  return (
    sameConnection(a, b) &&
    a.wordOrder === b.wordOrder &&
    a.blocks.length === b.blocks.length &&
    a.blocks.every((blk, i) => sameFields(blk, b.blocks[i]!, BLOCK_KEYS) && labelsText(blk) === labelsText(b.blocks[i]!))
  );
}

function find(profiles: readonly ConnectionProfile[], name: string | null): ConnectionProfile | undefined {
  return name === null ? undefined : profiles.find((p) => p.name === name);
}

/** Whether the present settings differ from the active profile; never with no active profile. */
export function isModified(state: ProfileState, setup: MasterSetup): boolean {
  const stored = find(state.profiles, state.active);
  return stored !== undefined && !sameSetup(stored, currentSetup(stored.name, setup));
}

/** The save-as control accepts a name that is not blank and not already stored. */
export function canSaveAs(profiles: readonly ConnectionProfile[], name: string): boolean {
  const trimmed = name.trim();
  return trimmed !== '' && !profiles.some((p) => p.name === trimmed);
}

/**
 * Save under `name` (trimmed): any profile of that name is replaced by the new one at
 * the end of the list. A blank name changes nothing and returns the same state.
 */
export function saveProfile(state: ProfileState, name: string, setup: MasterSetup): ProfileState {
  const trimmed = name.trim();
  if (trimmed === '') return state;
  const profiles = [...state.profiles.filter((p) => p.name !== trimmed), currentSetup(trimmed, setup)];
  return { profiles, active: trimmed };
}

export interface LoadedProfile {
  state: ProfileState;
  /** The settings to put into the forms and the block list. */
  profile: ConnectionProfile;
}

/** Make a stored profile active; null when there is none of that name. */
export function loadProfile(state: ProfileState, name: string): LoadedProfile | null {
  const profile = find(state.profiles, name);
  return profile ? { state: { profiles: state.profiles, active: name }, profile } : null;
}

/** Back to the active profile's stored settings. */
export function revertProfile(state: ProfileState): LoadedProfile | null {
  return state.active === null ? null : loadProfile(state, state.active);
}

/** Stored blocks as this page keeps them: offsets (converted from a profile stored before), bit areas as "bool". */
function storedBlocks(blocks: Loose[], offsets: boolean): RegisterBlock[] {
  return (blocks as unknown as RegisterBlock[]).map((b) =>
    normalBlock(offsets || typeof b.address !== 'number' ? b : { ...b, address: legacyOffset(b.address) }),
  );
}

/**
 * One stored entry as a profile, or null when it has no name. Absent settings take the
 * form defaults, so a profile written by an older page loads as "Saved" rather than
 * "Modified". Blocks are kept as stored (a type or area the editor does not offer is
 * for the back end to refuse), but for their numbering: a profile stored before
 * "addresses": "offset" holds 3xxxx/4xxxx addresses, read as legacyOffset says; and
 * a coil or discrete block is a "bool" block.
 */
export function profileFromStored(stored: unknown): ConnectionProfile | null {
  // A key also given in snake_case (a file written by a script) reads as the page's own; where both are, the page's wins.
  const v = withPageKeys(stored).doc;
  if (!isObject(v) || typeof v.name !== 'string') return null;
  return {
    name: v.name,
    transport: v.transport === 'rtu' ? 'rtu' : 'tcp',
    tcp: tcpOf(v.tcp),
    rtu: rtuOf(v.rtu),
    wordOrder: (WORD_ORDERS as readonly string[]).includes(v.wordOrder as string) ? (v.wordOrder as string) : 'big',
    blocks: Array.isArray(v.blocks) ? storedBlocks(v.blocks.filter(isObject), v.addresses === 'offset') : [],
    addresses: 'offset',
  };
}

/**
 * What the window's storage still holds from before profiles were files: its entries
 * with a name, exactly as stored (the files keep them so; they are converted on load).
 */
export function profilesToMove(store: TextStore): object[] {
  return loadList(store, PROFILES_KEY).filter((v): v is Loose => isObject(v) && typeof v.name === 'string');
}
