// All UI state of the window, in one store at the top. Each feature owns its fields and
// their initial values; the shell keeps only its own (layout, tabs, the questions asked)
// and composes the rest.
import { INITIAL_BLOCKS, type BlockState } from '../blocks/blockState';
import { initialDevicesState, sliceOf, type DevicesState } from '../devices/deviceState';
import { initialLogState, type LogState } from '../log/logState';
import { LOGGER_IDLE, type LoggerView } from '../logger/logger';
import { INITIAL_FUNCTIONS, type FunctionsState } from '../functions/functions';
import { INITIAL_MASTER, type MasterState } from '../master/masterState';
import { INITIAL_PROFILES, type ProfileState } from '../profiles/profileState';
import { INITIAL_MAP, type MapState } from '../registerMap/mapState';
import { INITIAL_SCAN, type ScanState } from '../scan/scanState';
import type { TextStore } from '../shared/storage';
import { createStore, type Store } from '../shared/store';
import { initialSimulatorState, type SimulatorState } from '../simulator/simState';
import { INITIAL_SLAVE, type SlaveState } from '../slave/slaveState';
import { INITIAL_STATS, type StatsState } from '../stats/stats';
import { INITIAL_TABLE, type TableState } from '../tags/tableState';
import { INITIAL_TREND, type TrendState } from '../trend/trendState';
import { INITIAL_WORKSPACE, type WorkspaceState } from '../workspace/workspaceState';
import type { ProfileConflict } from '../wire';

export type Mode = 'master' | 'slave';
export type NarrowTab = 'connect' | 'data' | 'blocks' | 'template' | 'log';
export type BottomTab = 'log' | 'traffic' | 'trend' | 'stats' | 'watch' | 'functions';
export { shownUnit, unitArg, type SlaveUnitView } from '../slave/slaveState';

export const NARROW_BELOW = 768;

/** A removal waiting for the user's yes. */
export type RemovalQuestion =
  | { kind: 'remove-block'; index: number; name: string }
  | { kind: 'remove-all-blocks'; count: number }
  | { kind: 'delete-profile'; name: string }
  | { kind: 'remove-device'; device: string; name: string }
  /** A save or delete that would replace what was done to the profile outside this window. */
  | { kind: 'profile-conflict'; name: string; conflict: ProfileConflict; action: 'save' | 'delete'; revision: string | null };

/** A pick that would change the form of a live session: done only after a yes, which ends the session first. */
export type SwitchQuestion = { kind: 'switch-host'; host: string; port: number } | { kind: 'switch-profile'; name: string };

export type Confirmation = RemovalQuestion | SwitchQuestion;

export function isSwitchQuestion(c: Confirmation): c is SwitchQuestion {
  return c.kind === 'switch-host' || c.kind === 'switch-profile';
}

/** The shell's own fields: the layout, the tabs and panels shown, the question asked. */
export interface ShellState {
  mode: Mode;
  leftWidth: number;
  rightWidth: number;
  dataHeight: number;
  narrow: boolean;
  narrowTab: NarrowTab;
  bottomTab: BottomTab;
  aboutOpen: boolean;
  confirm: Confirmation | null;
}

export interface UiState
  extends ShellState,
    LogState,
    MasterState,
    TableState,
    BlockState,
    TrendState,
    SlaveState,
    SimulatorState,
    ScanState,
    ProfileState,
    WorkspaceState,
    MapState,
    DevicesState {
  stats: StatsState;
  logger: LoggerView;
  functions: FunctionsState;
}

export function initialShellState(width: number): ShellState {
  return {
    mode: 'master',
    leftWidth: 260,
    rightWidth: 220,
    dataHeight: 300,
    narrow: width < NARROW_BELOW,
    narrowTab: 'connect',
    bottomTab: 'log',
    aboutOpen: false,
    confirm: null,
  };
}

export function initialState(storage: TextStore | null, width: number): UiState {
  const state: Omit<UiState, keyof DevicesState> = {
    ...initialShellState(width),
    ...initialLogState(),
    ...INITIAL_MASTER,
    ...INITIAL_TABLE,
    ...INITIAL_BLOCKS,
    ...INITIAL_TREND,
    ...INITIAL_SLAVE,
    ...initialSimulatorState(storage),
    ...INITIAL_SCAN,
    ...INITIAL_PROFILES,
    ...INITIAL_WORKSPACE,
    ...INITIAL_MAP,
    stats: INITIAL_STATS,
    logger: LOGGER_IDLE,
    functions: INITIAL_FUNCTIONS,
  };
  return { ...state, ...initialDevicesState(sliceOf(state)) };
}

export type AppStore = Store<UiState>;

export function createAppStore(storage: TextStore | null, width: number): AppStore {
  return createStore(initialState(storage, width));
}
