// The slave server as the page runs it: start over TCP or a serial line, stop, and edits
// of single entries of any table. Reading the tables back is the refresh loop's.
import { appendLog } from '../log/log';
import { errorText } from '../shared/errorText';
import { firstLimitError, PORT_LIMIT, UNIT_ID_LIMIT } from '../shared/fieldLimits';
import { serialConfig } from '../shared/serialLine';
import { browserTimers, type Timers } from '../shared/timers';
import type { AppStore } from '../shell/appState';
import type { SlaveSettings } from './slaveState';
import type { Invoke, Listen, SlaveArea, SlaveConfig } from '../wire';
import { showRegisters, startRefreshLoop } from './refreshLoop';
import { localWriteMessage, registerWords, startedRtuMessage, writeFailedMessage } from './slaveRegisters';
import { createWriteQueue } from './writeQueue';
import { shownUnit, unitArg } from '../shell/appState';
import { addUnitError, unitAddedMessage, unitLogMessage, unitRemovedMessage, unitsOf } from './slaveUnits';
import { allowedMasterList, allowedMastersError, BIND_ALL, localAddressesOf, startedTcpMessage } from './slaveReach';

export interface SlaveOptions {
  timers?: Timers;
  /** Runs before the server stops: a running simulation is stopped first. */
  beforeStop?: () => Promise<void>;
}

export interface Slave {
  start(): Promise<void>;
  stop(): Promise<void>;
  /**
   * Writes one entry of a table (the holding registers by default) as the user commits
   * it; `value` has passed the field's range test. Writes of one entry go out in commit
   * order and only the newest waiting one is sent. Resolves once this commit was
   * answered or replaced by a newer one that was.
   */
  write(address: number, value: number, area?: SlaveArea): Promise<void>;
  /** Asks for the machine's own addresses (the form's bind choices); a back end without the command leaves the list empty. */
  listAddresses(): Promise<void>;
  /** Serves one more unit on the running slave, with as many registers as the first; refused in the log when the id is taken or out of range. */
  addUnit(unitId: number): Promise<void>;
  /** Stops serving a unit (not the last); the view goes back to the first unit if it showed this one. */
  removeUnit(unitId: number): Promise<void>;
  /** Shows a unit's tables; read at once. */
  selectUnit(unitId: number): void;
  dispose(): void;
}

/** A device template that needs more registers than the form holds raises the count; it never lowers it. */
export function raiseRegisterCount(store: AppStore, needed: number): void {
  store.set((s) => (s.slaveSettings.registerCount >= needed ? {} : { slaveSettings: { ...s.slaveSettings, registerCount: needed } }));
}

export function createSlave(store: AppStore, invoke: Invoke, listen: Listen, options: SlaveOptions = {}): Slave {
  const timers = options.timers ?? browserTimers;
  const loop = startRefreshLoop(store, invoke, listen, timers);

  const start = async () => {
    const s = store.get();
    const count = s.slaveSettings.registerCount;
    if (s.slaveTransport === 'rtu' && !s.slaveSerial.port) {
      appendLog(store, 'error', 'No serial port selected');
      return;
    }
    if (s.slaveTransport === 'tcp' && slaveSettingsError(s.slaveSettings)) return;
    try {
      if (s.slaveTransport === 'tcp') {
        const { port, unitId } = s.slaveSettings;
        const bindAddr = s.slaveSettings.bindAddr ?? BIND_ALL;
        const allowed = allowedMasterList(s.slaveSettings.allowedMasters ?? '');
        const readOnly = s.slaveSettings.readOnly ?? false;
        const config: SlaveConfig = { port, unit_id: unitId, register_count: count, bind_addr: bindAddr };
        // Each sent only when not the default, so the call stays as it was for the defaults.
        if (!(s.slaveSettings.answerAnyUnit ?? true)) config.answer_any_unit = false;
        if (allowed.length > 0) config.allowed_masters = allowed;
        if (readOnly) config.read_only = true;
        await invoke('slave_start', { config });
        appendLog(store, 'info', startedTcpMessage({ bindAddr, port, count, allowed, readOnly }));
      } else {
        const serial = s.slaveSerial;
        const unitId = s.slaveSettings.unitId;
        await invoke('slave_start_rtu', { serial_config: serialConfig(serial), register_count: count, unit_id: unitId });
        appendLog(store, 'info', startedRtuMessage(serial.port, serial.baudRate, count));
      }
      const firstUnit = s.slaveSettings.unitId;
      store.set({ slaveRunning: true, slaveUnits: [{ unitId: firstUnit, registerCount: count }], slaveUnit: null });
      // The first look at the table; the change snapshot is the refresh loop's alone.
      const words = registerWords(await invoke('slave_read_registers', { start: 0, count }));
      if (words !== null && store.get().slaveRunning) showRegisters(store, words);
    } catch (e) {
      appendLog(store, 'error', `Slave start failed: ${errorText(e)}`);
    }
  };

  const stop = async () => {
    await options.beforeStop?.();
    try {
      await invoke('slave_stop', {});
      store.set({ slaveRunning: false, slaveRegisters: [], slaveAreaTable: null, slaveUnits: [], slaveUnit: null });
      appendLog(store, 'info', 'Slave server stopped');
    } catch (e) {
      appendLog(store, 'error', `Slave stop failed: ${errorText(e)}`);
    }
  };

  const send = async ({ area, address }: { area: SlaveArea; address: number }, value: number) => {
    try {
      // The holding registers' call stays as it was before the tables had names.
      const unit = unitArg(store.get());
      await invoke('slave_write_register', area === 'holding' ? { address, value, ...unit } : { address, value, area, ...unit });
    } catch (e) {
      appendLog(store, 'error', writeFailedMessage(address, area, errorText(e)));
      return;
    } finally {
      loop.writeAnswered();
    }
    const put = (words: readonly number[]) => words.map((w, i) => (i === address ? value : w));
    store.set((s) => {
      if (area === 'holding') return address < s.slaveRegisters.length ? { slaveRegisters: put(s.slaveRegisters) } : {};
      const t = s.slaveAreaTable;
      return t?.area === area && address < t.words.length ? { slaveAreaTable: { area, words: put(t.words) } } : {};
    });
    const now = store.get();
    appendLog(store, 'tx', unitLogMessage(localWriteMessage(address, value, area), shownUnit(now), now.slaveUnits), Date.now(), 'change');
  };
  // Keyed by table and address; the key object is looked up so that one entry is one key.
  const keys = new Map<string, { area: SlaveArea; address: number }>();
  const keyOf = (area: SlaveArea, address: number) => {
    const name = `${area}:${address}`;
    let k = keys.get(name);
    if (!k) keys.set(name, (k = { area, address }));
    return k;
  };
  const queue = createWriteQueue(send);
  const write = (address: number, value: number, area: SlaveArea = 'holding') => queue.commit(keyOf(area, address), value);

  const listAddresses = async () => {
    let addresses: ReturnType<typeof localAddressesOf> = [];
    try {
      addresses = localAddressesOf(await invoke('list_local_addresses', {}));
    } catch {
      // Without the machine's list the form still offers all interfaces and this machine.
    }
    store.set({ localAddresses: addresses });
  };

  const addUnit = async (unitId: number) => {
    const s = store.get();
    const refused = addUnitError(s.slaveUnits, unitId);
    if (refused) {
      appendLog(store, 'error', `Add unit failed: ${refused}`);
      return;
    }
    const count = s.slaveSettings.registerCount;
    try {
      const units = unitsOf(await invoke('slave_add_unit', { unit_id: unitId, register_count: count }));
      if (units) store.set({ slaveUnits: units, slaveUnit: unitId });
      appendLog(store, 'info', unitAddedMessage(unitId, count));
    } catch (e) {
      appendLog(store, 'error', `Add unit failed: ${errorText(e)}`);
    }
  };

  const removeUnit = async (unitId: number) => {
    try {
      const units = unitsOf(await invoke('slave_remove_unit', { unit_id: unitId }));
      if (units) store.set((s) => ({ slaveUnits: units, slaveUnit: s.slaveUnit === unitId ? null : s.slaveUnit }));
      appendLog(store, 'info', unitRemovedMessage(unitId));
    } catch (e) {
      appendLog(store, 'error', `Remove unit failed: ${errorText(e)}`);
    }
  };

  const selectUnit = (unitId: number) => store.set({ slaveUnit: unitId });

  return {
    start,
    stop,
    write,
    listAddresses,
    addUnit,
    removeUnit,
    selectUnit,
    dispose() {
      loop.dispose();
    },
  };
}

/** What stops the TCP server from starting: a port or unit id out of range, an allowed master that is not an address. */
export function slaveSettingsError(s: Pick<SlaveSettings, 'port' | 'unitId' | 'allowedMasters'>): string | null {
  return (
    firstLimitError([
      [PORT_LIMIT, s.port],
      [UNIT_ID_LIMIT, s.unitId],
    ]) ?? allowedMastersError(s.allowedMasters ?? '')
  );
}
