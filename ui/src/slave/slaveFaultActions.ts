// Setting and clearing the shown unit's faults: every call ends in a log line, and the
// answer becomes the list the Faults group shows.
import { appendLog } from '../log/log';
import { errorText } from '../shared/errorText';
import type { AppStore } from '../shell/appState';
import { shownUnit, unitArg } from '../shell/appState';
import type { FaultKind, Invoke } from '../wire';
import { faultArgs, faultClearedMessage, faultSetMessage, faultsOf, type FaultDraft } from './slaveFaults';

export interface SlaveFaultActions {
  setFault(draft: FaultDraft): Promise<void>;
  /** One kind, or every fault of the shown unit. */
  clearFaults(kind?: FaultKind): Promise<void>;
}

export function createSlaveFaultActions(store: AppStore, invoke: Invoke): SlaveFaultActions {
  const keep = (unitId: number, answer: unknown) => {
    const faults = faultsOf(answer);
    if (faults) store.set((s) => ({ slaveFaults: { ...s.slaveFaults, [unitId]: faults } }));
    return faults ?? [];
  };
  return {
    async setFault(draft) {
      const s = store.get();
      const unitId = shownUnit(s);
      const args = faultArgs(draft);
      if (unitId === null) return;
      if (typeof args === 'string') {
        appendLog(store, 'error', `Set fault failed: ${args}`);
        return;
      }
      try {
        const faults = keep(unitId, await invoke('sim_fault', { ...args, ...unitArg(s) }));
        appendLog(store, 'info', faultSetMessage(unitId, faults, args.kind));
      } catch (e) {
        appendLog(store, 'error', `Set fault failed: ${errorText(e)}`);
      }
    },
    async clearFaults(kind) {
      const s = store.get();
      const unitId = shownUnit(s);
      if (unitId === null) return;
      try {
        keep(unitId, await invoke('sim_fault_clear', { ...unitArg(s), ...(kind ? { kind } : {}) }));
        appendLog(store, 'info', faultClearedMessage(unitId, kind));
      } catch (e) {
        appendLog(store, 'error', `Clear faults failed: ${errorText(e)}`);
      }
    },
  };
}
