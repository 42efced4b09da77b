// The slave's part of the window state: its forms, whether it runs, the tables as last
// read back, the tab shown and the server's own figures.
import { RTU_DEFAULTS } from '../profiles/profileCompare';
import type { Transport } from '../shared/records';
import type { SerialLineSettings } from '../shared/serialLine';
import type { SimState } from '../simulator/simState';
import type { LocalAddress, SlaveArea } from '../wire';
import type { SlaveStatusView } from './slaveStatus';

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

/** The slave's serial line: the master's serial settings without a unit id or session options. */
export type SlaveSerialSettings = SerialLineSettings;

/** The slave's data tabs: one per table, and the loaded template's decoded view. */
export type SlaveTab = SlaveArea | 'template';

export interface SlaveState {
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
}

/** A unit a running slave serves. */
export interface SlaveUnitView {
  unitId: number;
  registerCount: number;
}

/** The unit shown: the one chosen, else the first served. */
export function shownUnit(s: Pick<SlaveState, 'slaveUnit' | 'slaveUnits'>): number | null {
  return s.slaveUnit ?? s.slaveUnits[0]?.unitId ?? null;
}

/**
 * What a read or write of the tables shown adds to its call: the unit when one other
 * than the first is chosen. A slave of one unit's calls stay as they were.
 */
export function unitArg(s: Pick<SlaveState, 'slaveUnit' | 'slaveUnits'>): { unit_id?: number } {
  return s.slaveUnit === null || s.slaveUnit === s.slaveUnits[0]?.unitId ? {} : { unit_id: s.slaveUnit };
}

const { port, baudRate, dataBits, stopBits, parity } = RTU_DEFAULTS;

export const INITIAL_SLAVE: SlaveState = {
  slaveTransport: 'tcp',
  slaveSettings: { port: 5020, unitId: 1, registerCount: 100, refreshMs: 500, bindAddr: '0.0.0.0', allowedMasters: '', readOnly: false, answerAnyUnit: true },
  slaveSerial: { port, baudRate, dataBits, stopBits, parity },
  localAddresses: [],
  slaveRunning: false,
  slaveRegisters: [],
  slavePage: 0,
  slaveTab: 'holding',
  slaveAreaTable: null,
  slaveStatus: null,
  slaveUnits: [],
  slaveUnit: null,
};

/** The tab shown: the template's view falls back to the holding registers without a template. */
export function shownSlaveTab(s: Pick<SlaveState, 'slaveTab'> & { sim: Pick<SimState, 'template'> }): SlaveTab {
  return s.slaveTab === 'template' && s.sim.template === null ? 'holding' : s.slaveTab;
}
