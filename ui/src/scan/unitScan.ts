// The unit scan's flow: which unit ids of one host and port answer, asked in turn with a
// per-unit timeout and a concurrency limit, its progress while it runs, and Cancel.
// Its state is the panel's own store: nothing else reads it.
import { appendLog } from '../log/log';
import { sessionOwnsForm } from '../master/liveDevice';
import { errorText } from '../shared/errorText';
import { createStore, type Store } from '../shared/store';
import type { AppStore } from '../shell/appState';
import { SCAN_PROGRESS_EVENT, type Invoke, type Listen, type UnitScanResult } from '../wire';
import { identityOf, isDevice, scanPortOf, wholeIn } from './scanResults';

export interface UnitScanForm {
  host: string;
  port: string;
  first: string;
  last: string;
  timeoutMs: string;
  concurrency: string;
}

export interface UnitScanState {
  form: UnitScanForm;
  scanning: boolean;
  cancelling: boolean;
  progress: { probed: number; total: number } | null;
  results: readonly UnitScanResult[];
  /** The last scan's outcome in words, or why the form cannot start one. */
  status: string;
  /** The panel is unfolded; kept across a change of layout. */
  open: boolean;
  /** Where the results came from. */
  scanned: { host: string; port: number } | null;
}

export const UNIT_SCAN_DEFAULTS: UnitScanForm = {
  host: '',
  port: '502',
  first: '1',
  last: '247',
  timeoutMs: '200',
  concurrency: '1',
};

export interface UnitScanArgs {
  host: string;
  port: number;
  first: number;
  last: number;
  timeout_ms: number;
  concurrency: number;
}

/** The form as the command's arguments, or the first field that is wrong, in words. */
export function unitScanArgsOf(form: UnitScanForm): UnitScanArgs | string {
  const host = form.host.trim();
  if (host === '') return 'Give the host to scan';
  const port = scanPortOf(form.port);
  if (port === null) return `Port "${form.port}" is not a port from 1 to 65535`;
  const first = wholeIn(form.first, 0, 255);
  const last = wholeIn(form.last, 0, 255);
  if (first === null || last === null) return 'Units are numbers from 0 to 255';
  if (first > last) return `The first unit (${first}) is after the last (${last})`;
  const timeout = wholeIn(form.timeoutMs, 20, 60000);
  if (timeout === null) return 'The timeout is 20 to 60000 ms';
  const concurrency = wholeIn(form.concurrency, 1, 64);
  if (concurrency === null) return 'Concurrency is 1 to 64';
  return { host, port, first, last, timeout_ms: timeout, concurrency };
}

/** How long the scan takes at most when every unit stays silent: "about 49 s". */
export function worstCaseText(args: UnitScanArgs): string {
  const units = args.last - args.first + 1;
  const seconds = (Math.ceil(units / args.concurrency) * args.timeout_ms) / 1000;
  return seconds < 1 ? 'under a second' : `up to ${Math.round(seconds)} s`;
}

export function unitScanResultsOf(answer: unknown): UnitScanResult[] {
  if (!Array.isArray(answer)) return [];
  const out: UnitScanResult[] = [];
  for (const r of answer) {
    if (typeof r !== 'object' || r === null) continue;
    const e = r as Record<string, unknown>;
    if (typeof e.unit_id !== 'number' || !['registers', 'exception', 'gateway'].includes(e.answer as string)) continue;
    out.push({
      unit_id: e.unit_id,
      answer: e.answer as UnitScanResult['answer'],
      code: typeof e.code === 'number' ? e.code : null,
      identity: identityOf(e.identity),
      summary: typeof e.summary === 'string' ? e.summary : '',
    });
  }
  return out;
}

/** "Unit scan of 127.0.0.1:502: 2 devices (units 1, 3), 1 gateway answer". */
export function unitScanDoneText(where: string, results: readonly UnitScanResult[], cancelled: boolean): string {
  const devices = results.filter(isDevice);
  const gateway = results.length - devices.length;
  const units = devices.length > 0 ? ` (${devices.length === 1 ? 'unit' : 'units'} ${devices.map((d) => d.unit_id).join(', ')})` : '';
  const parts = [`${devices.length} ${devices.length === 1 ? 'device' : 'devices'}${units}`];
  if (gateway > 0) parts.push(`${gateway} gateway ${gateway === 1 ? 'answer' : 'answers'}`);
  return `Unit scan of ${where}${cancelled ? ' cancelled' : ''}: ${parts.join(', ')}`;
}

export interface UnitScanner {
  state: Store<UnitScanState>;
  edit(change: Partial<UnitScanForm>): void;
  scan(): Promise<void>;
  cancel(): Promise<void>;
  /** A unit found: its host, port and unit id into the TCP form, unless a session owns the form. */
  pick(unit: number): boolean;
  dispose(): void;
}

export function createUnitScanner(app: AppStore, invoke: Invoke, listen?: Listen): UnitScanner {
  const state = createStore<UnitScanState>({
    form: UNIT_SCAN_DEFAULTS,
    scanning: false,
    cancelling: false,
    progress: null,
    results: [],
    status: '',
    open: false,
    scanned: null,
  });
  const unlisten = listen?.(SCAN_PROGRESS_EVENT, (payload) => {
    const p = payload as { scan?: unknown; probed?: unknown; total?: unknown } | null;
    if (!p || p.scan !== 'units' || typeof p.probed !== 'number' || typeof p.total !== 'number') return;
    if (state.get().scanning) state.set({ progress: { probed: p.probed, total: p.total } });
  });
  return {
    state,
    edit(change) {
      state.set((s) => ({ form: { ...s.form, ...change } }));
    },
    async scan() {
      const s = state.get();
      if (s.scanning) return;
      // The host field starts from the connection form's host.
      const form = s.form.host === '' ? { ...s.form, host: app.get().tcpForm.host } : s.form;
      const args = unitScanArgsOf(form);
      if (typeof args === 'string') {
        state.set({ status: args });
        appendLog(app, 'error', `Unit scan: ${args}`);
        return;
      }
      const where = `${args.host}:${args.port}`;
      state.set({ form, scanning: true, cancelling: false, progress: null, results: [], scanned: { host: args.host, port: args.port }, status: `Scanning, ${worstCaseText(args)}` });
      appendLog(app, 'info', `Scanning units ${args.first}-${args.last} of ${where}, ${args.concurrency} at a time, ${args.timeout_ms} ms each...`);
      try {
        const results = unitScanResultsOf(await invoke('scan_units', args));
        const text = unitScanDoneText(where, results, state.get().cancelling);
        state.set({ results, status: text });
        appendLog(app, 'info', text);
      } catch (e) {
        const text = `Unit scan failed: ${errorText(e)}`;
        state.set({ status: text });
        appendLog(app, 'error', text);
      }
      state.set({ scanning: false, cancelling: false, progress: null });
    },
    // Also ends a range probe: the back end stops every scan and probe running.
    async cancel() {
      if (state.get().cancelling) return;
      if (state.get().scanning) state.set({ cancelling: true, status: 'Cancelling...' });
      try {
        await invoke('scan_cancel', {});
      } catch (e) {
        appendLog(app, 'error', `Cancel failed: ${errorText(e)}`);
      }
    },
    pick(unit) {
      const scanned = state.get().scanned;
      if (!scanned || sessionOwnsForm(app.get().session)) return false;
      app.set((s) => ({ tcpForm: { ...s.tcpForm, host: scanned.host, port: scanned.port, unitId: unit }, tcpFormVersion: s.tcpFormVersion + 1 }));
      appendLog(app, 'info', `Selected ${scanned.host}:${scanned.port} unit ${unit}`);
      return true;
    },

    dispose() {
      unlisten?.();
    },
  };
}
