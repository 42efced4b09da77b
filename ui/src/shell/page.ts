// The page's parts, made once when it starts: the one store and the state modules that
// drive the back end. Views reach them through PageContext, never as module globals.
import { createDevices, deviceInvoke, type Devices } from '../devices/devices';
import { watchDeviceTrends } from '../devices/deviceTrends';
import { watchDroppedEvents } from '../log/droppedEvents';
import { watchSavedFiles } from '../log/savedFiles';
import { watchTraffic } from '../log/traffic';
import { createFunctions, type Functions } from '../functions/actions';
import type { Stats } from '../stats/actions';
import type { Logger } from '../logger/actions';
import type { Master } from '../master/master';
import { createProfiles, type Profiles } from '../profiles/profiles';
import { createScanner, type Scanner } from '../scan/scan';
import type { TextStore } from '../shared/storage';
import { keepPanes } from './keptPanes';
import { createSimulator, type Simulator } from '../simulator/simulator';
import { createSlave, raiseRegisterCount, type Slave } from '../slave/slave';
import { watchSlaveStatus } from '../slave/slaveStatus';
import { createWorkspace, type WorkspaceFiles } from '../workspace/actions';
import { createClosing, type Closing } from '../workspace/closing';
import { keepWork, type KeepWork } from '../workspace/keepWork';
import type { BackEnd, Invoke } from '../wire';
import { createAppStore, type AppStore } from './appState';

export interface Page {
  store: AppStore;
  backEnd: BackEnd;
  /** The selected device's master. */
  master: Master;
  devices: Devices;
  slave: Slave;
  simulator: Simulator;
  scanner: Scanner;
  profiles: Profiles;
  logger: Logger;
  workspace: WorkspaceFiles;
  keep: KeepWork;
  /** Settles once the work kept from the last session is back (or none was). */
  restored: Promise<void>;
  closing: Closing;
  stats: Stats;
  functions: Functions;
}

export function createPage(backEnd: BackEnd, storage: TextStore | null, width: number): Page {
  const { invoke, listen } = backEnd;
  const store = createAppStore(storage, width);
  keepPanes(store, storage);
  const simulator = createSimulator(store, invoke, {
    storage,
    raiseRegisterCount: (needed) => raiseRegisterCount(store, needed),
  });
  // Lives as long as the page: the trend store outlasts every view.
  watchDeviceTrends(store);
  watchSavedFiles(store, listen);
  watchDroppedEvents(store, listen);
  watchTraffic(store, listen);
  // Each device's master, with its own health watch and poll timer.
  const devices = createDevices(store, invoke, listen, undefined, backEnd.files);
  const profiles = createProfiles(store, invoke, storage);
  void profiles.start();
  watchSlaveStatus(store, invoke);
  const keep = keepWork(store, invoke, storage);
  const restored = keep.restore().catch((e) => console.error('restoring the kept work failed:', e));
  const workspace = createWorkspace(store, backEnd.files, storage, keep);
  return {
    store,
    backEnd,
    master: devices.selected,
    devices,
    slave: createSlave(store, invoke, listen, { beforeStop: simulator.stopBeforeServerStop }),
    simulator,
    scanner: createScanner(store, invoke, listen),
    profiles,
    logger: devices.logger,
    workspace,
    keep,
    restored,
    closing: createClosing(store, keep, workspace, backEnd.window),
    stats: devices.stats,
    // The Functions tab asks the device selected when it sends.
    functions: createFunctions(store, ((name, args) => deviceInvoke(invoke, store.get().selectedDevice)(name, args)) as Invoke),
  };
}
