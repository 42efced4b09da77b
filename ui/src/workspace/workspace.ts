// Workspace files: everything a user set up, as one JSON document with a "version"
// member. Reading is strict: a file that is not a workspace, or one field out of its
// range, is refused with a line saying which, and nothing is applied. Members a file
// of an older version lacks take their defaults.
import { ADDRESS_MODES, legacyOffset, modeOfOneBased, type AddressMode } from '../blocks/addresses';
import { BLOCK_AREAS, BLOCK_TYPES, MAX_QUANTITY, normalBlock, WORD_ORDERS, type RegisterBlock } from '../blocks/blocks';
import type { DisplayFormat } from '../shared/format';
import { RECONNECT_MAX_LIMIT, RETRIES_LIMIT, TIMEOUT_LIMIT } from '../shared/fieldLimits';
import type { RtuSettings, SessionOptions, TcpSettings } from '../shared/records';
import { deviceText } from '../master/liveDevice';
import type { Endianness } from '../master/masterState';
import type { SlaveSerialSettings, SlaveSettings } from '../slave/slaveState';
import type { Transport } from '../shared/records';
import { SIM_TICKS_MS, templateOf } from '../simulator/deviceTemplates';
import {
  FLAG,
  isObject,
  LIST,
  OBJECT,
  oneOf as oneOfExpect,
  refuse,
  Refusal,
  strictMember,
  TEXT,
  wholeNumber,
  withPageKeys,
  type Loose,
} from '../shared/loose';
import type { SimDeviceProfile } from '../wire';

// 2: block addresses are wire offsets, blocks may carry a word order and unit id. The
// addresses of version 1 are read as legacyOffset says.
// 3: device templates are written with the back end's snake_case keys (base_address,
// is_counter, counter_rate); the camelCase keys of older files still read. The file holds
// every device (its own connection and blocks), the one selected and the tags pinned; a
// file without a device list opens as one device, named from its connection.
export const WORKSPACE_VERSION = 3;
/** Tells a workspace from any other JSON file. */
export const WORKSPACE_KIND = 'quorvik-workspace';
export const WORKSPACE_FILE_NAME = 'quorvik-workspace.json';

export interface WorkspaceConnection {
  transport: Transport;
  tcp: TcpSettings;
  rtu: RtuSettings;
  wordOrder: Endianness;
}

/** One device of the file: its id on the wire, its name, polling on or off, its connection and blocks. */
export interface WorkspaceDevice {
  id: string;
  name: string;
  enabled: boolean;
  connection: WorkspaceConnection;
  blocks: RegisterBlock[];
}

export interface Workspace {
  kind: typeof WORKSPACE_KIND;
  version: number;
  /** The selected device's, as files before the device list had them. */
  connection: WorkspaceConnection;
  blocks: RegisterBlock[];
  devices: WorkspaceDevice[];
  selectedDevice: string;
  watch: { device: string; tag: string }[];
  display: { format: DisplayFormat; addressing: AddressMode; grouping: boolean };
  slave: {
    transport: Transport;
    settings: SlaveSettings;
    serial: SlaveSerialSettings;
    /** Id of the chosen device template, null for none. */
    template: string | null;
    tickMs: number;
  };
  customTemplates: SimDeviceProfile[];
}

export type WorkspaceRead = { ok: true; workspace: Workspace } | { ok: false; error: string };

// Field readers: `d` is the default taken when the member is absent (an older file).
const int = (o: Loose, path: string, key: string, min: number, max: number, d: number): number =>
  strictMember(o, path, key, wholeNumber(min, max), d);
const text = (o: Loose, path: string, key: string, d: string): string => strictMember(o, path, key, TEXT, d);
const oneOf = <T extends string>(o: Loose, path: string, key: string, choices: readonly T[], d: T): T =>
  strictMember(o, path, key, oneOfExpect(choices), d);
const flag = (o: Loose, path: string, key: string, d: boolean): boolean => strictMember(o, path, key, FLAG, d);
const member = (o: Loose, path: string, key: string): Loose => strictMember(o, path, key, OBJECT, {});
const list = (o: Loose, path: string, key: string): unknown[] => strictMember(o, path, key, LIST, []);

const TRANSPORTS = ['tcp', 'rtu'] as const;
const PARITIES = ['none', 'even', 'odd'] as const;
const BLOCK_ORDERS = ['session', ...WORD_ORDERS] as const;
const FORMATS = ['dec', 'hex', 'bin'] as const;

/** The defaults a member absent from an older file takes: the page's own start-up values. */
export interface WorkspaceDefaults {
  tcp: TcpSettings;
  rtu: RtuSettings;
  slaveSettings: SlaveSettings;
  slaveSerial: SlaveSerialSettings;
  tickMs: number;
}

function readLine(o: Loose, path: string, d: Omit<RtuSettings, 'unitId' | keyof SessionOptions>) {
  return {
    port: text(o, path, 'port', d.port),
    baudRate: int(o, path, 'baudRate', 1, 4_000_000, d.baudRate),
    dataBits: int(o, path, 'dataBits', 5, 8, d.dataBits),
    stopBits: int(o, path, 'stopBits', 1, 2, d.stopBits),
    parity: oneOf(o, path, 'parity', PARITIES, d.parity as (typeof PARITIES)[number]),
  };
}

function readSession(o: Loose, path: string, d: SessionOptions): SessionOptions {
  return {
    timeoutMs: int(o, path, 'timeoutMs', TIMEOUT_LIMIT.min, TIMEOUT_LIMIT.max, d.timeoutMs),
    retries: int(o, path, 'retries', RETRIES_LIMIT.min, RETRIES_LIMIT.max, d.retries),
    autoReconnect: flag(o, path, 'autoReconnect', d.autoReconnect),
    reconnectMaxS: int(o, path, 'reconnectMaxS', RECONNECT_MAX_LIMIT.min, RECONNECT_MAX_LIMIT.max, d.reconnectMaxS),
  };
}

function readBlock(v: unknown, i: number, offsets: boolean, where = 'blocks'): RegisterBlock {
  const path = `${where}[${i}].`;
  if (!isObject(v)) return refuse(`${where}[${i}]`, 'an object', v);
  const address = int(v, path, 'address', 0, 65535, NaN);
  const quantity = int(v, path, 'quantity', 1, MAX_QUANTITY, NaN);
  const wordOrder = oneOf(v, path, 'wordOrder', BLOCK_ORDERS, 'session');
  const unitId = v.unitId === null ? -1 : int(v, path, 'unitId', 0, 255, -1);
  const block: RegisterBlock = {
    name: text(v, path, 'name', ''),
    address: offsets ? address : legacyOffset(address),
    quantity,
    type: oneOf(v, path, 'type', BLOCK_TYPES, 'uint16'),
    area: oneOf(v, path, 'area', BLOCK_AREAS, 'holding'),
    ...(wordOrder === 'session' ? {} : { wordOrder }),
    ...(unitId < 0 ? {} : { unitId }),
    // Names, units, scale and decimals: taken where they fit, left out where not (normalBlock).
    ...(v.labels === undefined ? {} : { labels: v.labels as RegisterBlock['labels'] }),
    ...(v.scale === undefined ? {} : { scale: v.scale as number }),
    ...(v.decimals === undefined ? {} : { decimals: v.decimals as number }),
  };
  if (Number.isNaN(address)) refuse(`${path}address`, 'a whole number 0–65535', undefined);
  if (Number.isNaN(quantity)) refuse(`${path}quantity`, `a whole number 1–${MAX_QUANTITY}`, undefined);
  return normalBlock(block);
}

function readConnection(conn: Loose, path: string, d: WorkspaceDefaults): WorkspaceConnection {
  const tcp = member(conn, path, 'tcp');
  const rtu = member(conn, path, 'rtu');
  return {
    transport: oneOf(conn, path, 'transport', TRANSPORTS, 'tcp'),
    tcp: {
      host: text(tcp, `${path}tcp.`, 'host', d.tcp.host),
      port: int(tcp, `${path}tcp.`, 'port', 1, 65535, d.tcp.port),
      unitId: int(tcp, `${path}tcp.`, 'unitId', 0, 255, d.tcp.unitId),
      pollInterval: int(tcp, `${path}tcp.`, 'pollInterval', 1, 3_600_000, d.tcp.pollInterval),
      ...readSession(tcp, `${path}tcp.`, d.tcp),
    },
    rtu: {
      ...readLine(rtu, `${path}rtu.`, d.rtu),
      unitId: int(rtu, `${path}rtu.`, 'unitId', 0, 255, d.rtu.unitId),
      ...readSession(rtu, `${path}rtu.`, d.rtu),
    },
    wordOrder: oneOf(conn, path, 'wordOrder', WORD_ORDERS, 'big'),
  };
}

/** A file's one connection as a device's name: "127.0.0.1:502 unit 1", "/dev/ttyUSB0 unit 3". */
export function connectionName(c: WorkspaceConnection): string {
  return c.transport === 'tcp'
    ? deviceText({ transport: 'tcp', host: c.tcp.host, port: c.tcp.port, unitId: c.tcp.unitId })
    : deviceText({ transport: 'rtu', line: c.rtu.port || 'serial line', unitId: c.rtu.unitId });
}

const DEVICE_ID = /^[A-Za-z0-9_.-]{1,64}$/;

/**
 * The file's devices, the one selected and the pins; the top-level connection and blocks
 * are the selected device's. A file without a device list is one device, "default".
 */
function devicesOf(doc: Loose, version: number, connection: WorkspaceConnection, blocks: RegisterBlock[], d: WorkspaceDefaults) {
  const listed = doc.devices === undefined ? [] : list(doc, '', 'devices');
  const devices: WorkspaceDevice[] = listed.map((v, i) => {
    const path = `devices[${i}].`;
    if (!isObject(v)) return refuse(`devices[${i}]`, 'an object', v);
    const id = text(v, path, 'id', '');
    if (!DEVICE_ID.test(id)) refuse(`${path}id`, '1–64 letters, digits, "_", "-" or "."', id);
    const conn = readConnection(member(v, path, 'connection'), `${path}connection.`, d);
    return {
      id,
      name: text(v, path, 'name', '').trim() || connectionName(conn),
      enabled: flag(v, path, 'enabled', true),
      connection: conn,
      blocks: list(v, path, 'blocks').map((b, j) => readBlock(b, j, version >= 2, `${path}blocks`)),
    };
  });
  const ids = new Set<string>();
  for (const [i, dev] of devices.entries()) {
    if (ids.has(dev.id)) refuse(`devices[${i}].id`, 'an id no other device has', dev.id);
    ids.add(dev.id);
  }
  if (devices.length === 0) devices.push({ id: 'default', name: connectionName(connection), enabled: true, connection, blocks });
  const selectedDevice = text(doc, '', 'selectedDevice', devices[0]!.id);
  if (!ids.has(selectedDevice) && listed.length > 0) refuse('selectedDevice', 'the id of one of the devices', selectedDevice);
  const watch = list(doc, '', 'watch').map((p, i) => {
    if (!isObject(p)) return refuse(`watch[${i}]`, 'an object', p);
    return { device: text(p, `watch[${i}].`, 'device', ''), tag: text(p, `watch[${i}].`, 'tag', '') };
  });
  const selected = devices.find((dev) => dev.id === selectedDevice) ?? devices[0]!;
  return {
    connection: selected.connection,
    blocks: selected.blocks,
    devices,
    selectedDevice: selected.id,
    // A pin of a device the file does not have is dropped, not refused.
    watch: watch.filter((p) => devices.some((dev) => dev.id === p.device)),
  };
}

function readAll(doc: unknown, d: WorkspaceDefaults): Workspace {
  if (!isObject(doc) || doc.kind !== WORKSPACE_KIND) throw new Refusal('it is not a Quorvik workspace');
  const version = doc.version;
  if (typeof version !== 'number' || !Number.isInteger(version) || version < 1) refuse('version', 'a whole number from 1', version);
  if ((version as number) > WORKSPACE_VERSION) {
    throw new Refusal(`it was written by a newer Quorvik (version ${version}; this one reads up to ${WORKSPACE_VERSION})`);
  }
  const conn = member(doc, '', 'connection');
  const display = member(doc, '', 'display');
  const slave = member(doc, '', 'slave');
  const settings = member(slave, 'slave.', 'settings');
  const serial = member(slave, 'slave.', 'serial');
  const template = slave.template;
  if (template !== undefined && template !== null && typeof template !== 'string') refuse('slave.template', 'a template id or null', template);
  const tickMs = int(slave, 'slave.', 'tickMs', 1, 3_600_000, d.tickMs);
  if (!(SIM_TICKS_MS as readonly number[]).includes(tickMs)) refuse('slave.tickMs', `one of ${SIM_TICKS_MS.join(', ')}`, tickMs);
  // Templates of files before version 3 have camelCase keys; they read as today's.
  const customTemplates = list(doc, '', 'customTemplates').map((t, i) => {
    const template = templateOf(t);
    if (typeof template === 'string') throw new Refusal(`customTemplates[${i}]: ${template}`);
    return template;
  });
  return {
    kind: WORKSPACE_KIND,
    version: WORKSPACE_VERSION,
    ...devicesOf(doc, version as number, readConnection(conn, 'connection.', d), list(doc, '', 'blocks').map((b, i) => readBlock(b, i, (version as number) >= 2)), d),
    display: {
      format: oneOf(display, 'display.', 'format', FORMATS, 'dec'),
      // Files from before the three conventions hold the "1-based addr" option instead.
      addressing: oneOf(display, 'display.', 'addressing', ADDRESS_MODES, modeOfOneBased(flag(display, 'display.', 'oneBased', false))),
      grouping: flag(display, 'display.', 'grouping', false),
    },
    slave: {
      transport: oneOf(slave, 'slave.', 'transport', TRANSPORTS, 'tcp'),
      settings: {
        port: int(settings, 'slave.settings.', 'port', 1, 65535, d.slaveSettings.port),
        unitId: int(settings, 'slave.settings.', 'unitId', 0, 255, d.slaveSettings.unitId),
        registerCount: int(settings, 'slave.settings.', 'registerCount', 1, 65536, d.slaveSettings.registerCount),
        refreshMs: int(settings, 'slave.settings.', 'refreshMs', 1, 3_600_000, d.slaveSettings.refreshMs),
        // Older files have none of these: all interfaces, anyone, writes taken.
        bindAddr: text(settings, 'slave.settings.', 'bindAddr', d.slaveSettings.bindAddr ?? '0.0.0.0'),
        allowedMasters: text(settings, 'slave.settings.', 'allowedMasters', d.slaveSettings.allowedMasters ?? ''),
        readOnly: flag(settings, 'slave.settings.', 'readOnly', d.slaveSettings.readOnly ?? false),
        answerAnyUnit: flag(settings, 'slave.settings.', 'answerAnyUnit', d.slaveSettings.answerAnyUnit ?? true),
      },
      serial: readLine(serial, 'slave.serial.', d.slaveSerial),
      template: (template as string | null | undefined) ?? null,
      tickMs,
    },
    customTemplates,
  };
}

/** The file's text as a workspace, or the line that says why it is refused. */
export function readWorkspace(fileText: string, defaults: WorkspaceDefaults): WorkspaceRead {
  let doc: unknown;
  let huge = false;
  try {
    // A number past a double's range reads as Infinity, which every later check would
    // show as null: it is refused here, by its own text.
    doc = JSON.parse(fileText, (_, v: unknown) => {
      if (typeof v === 'number' && !Number.isFinite(v)) huge = true;
      return v;
    });
  } catch {
    return { ok: false, error: 'it is not JSON' };
  }
  if (huge) {
    const text = fileText.match(/-?\d+(?:\.\d+)?[eE][+-]?\d+/g)?.find((t) => !Number.isFinite(Number(t)));
    return { ok: false, error: text ? `the number ${text} is out of range` : 'a number in it is out of range' };
  }
  // Keys in the back end's snake_case read as the page's own; both at once are refused.
  const keys = withPageKeys(doc, ['customTemplates']);
  if (keys.both.length > 0) return { ok: false, error: `${keys.both[0]} is given twice, in two spellings` };
  try {
    return { ok: true, workspace: readAll(keys.doc, defaults) };
  } catch (e) {
    if (e instanceof Refusal) return { ok: false, error: e.reason };
    throw e;
  }
}

export function workspaceText(w: Workspace): string {
  return JSON.stringify(w, null, 2) + '\n';
}

export const openedMessage = (shownPath: string) => `Opened workspace ${shownPath}`;
export const refusedMessage = (shownPath: string, reason: string) => `Cannot open ${shownPath}: ${reason}; nothing was changed`;
