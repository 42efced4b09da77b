// "Which registers answer": the offsets of one area a device reads, probed within a
// request budget, and blocks made from the ranges found. The panel's own store, as the
// unit scan's.
import { setBlocks } from '../blocks/actions';
import { isBitArea, type RegisterBlock } from '../blocks/blocks';
import { appendLog } from '../log/log';
import { errorText } from '../shared/errorText';
import { createStore, type Store } from '../shared/store';
import type { AppStore } from '../shell/appState';
import type { Invoke, OffsetRange, RangeMap } from '../wire';
import { scanPortOf, wholeIn } from './scanResults';

export interface RangeProbeForm {
  unit: string;
  area: string;
  first: string;
  last: string;
  budget: string;
}

export interface RangeProbeState {
  form: RangeProbeForm;
  probing: boolean;
  map: RangeMap | null;
  status: string;
  /** Blocks were made from this map already: once is enough. */
  made: boolean;
  /** The panel is unfolded; kept across a change of layout. */
  open: boolean;
}

export const RANGE_PROBE_DEFAULTS: RangeProbeForm = { unit: '1', area: 'holding', first: '0', last: '9999', budget: '64' };

export function rangeMapOf(answer: unknown): RangeMap | null {
  if (typeof answer !== 'object' || answer === null) return null;
  const a = answer as Record<string, unknown>;
  const ranges = (v: unknown): OffsetRange[] =>
    Array.isArray(v) ? v.filter((r) => typeof r?.first === 'number' && typeof r?.last === 'number').map((r) => ({ first: r.first, last: r.last })) : [];
  return { ranges: ranges(a.ranges), unprobed: ranges(a.unprobed), requests: typeof a.requests === 'number' ? a.requests : 0, cancelled: a.cancelled === true };
}

/** "0-99", "1000". */
export const rangeText = (r: OffsetRange) => (r.first === r.last ? String(r.first) : `${r.first}-${r.last}`);

/** "3 ranges in 41 requests; 5000-9999 not probed". */
export function rangeMapText(map: RangeMap): string {
  const n = map.ranges.length;
  const found = `${n} ${n === 1 ? 'range' : 'ranges'} in ${map.requests} ${map.requests === 1 ? 'request' : 'requests'}`;
  const rest = map.unprobed.length > 0 ? `; ${map.unprobed.map(rangeText).join(', ')} not probed${map.cancelled ? ' (cancelled)' : ''}` : '';
  return found + rest;
}

/** One block per range, named by its area and range, read as raw words or bits. */
export function blocksFromRanges(ranges: readonly OffsetRange[], area: string, unitId: number | null): RegisterBlock[] {
  return ranges.map((r) => {
    const block: RegisterBlock = {
      name: `${area} ${rangeText(r)}`,
      address: r.first,
      quantity: r.last - r.first + 1,
      type: isBitArea(area) ? 'bool' : 'uint16',
      area,
    };
    if (unitId !== null) block.unitId = unitId;
    return block;
  });
}

export interface RangeProber {
  state: Store<RangeProbeState>;
  edit(change: Partial<RangeProbeForm>): void;
  /** host and port come from the unit scan's fields. */
  probe(host: string, portText: string): Promise<void>;
  makeBlocks(): void;
}

export function createRangeProber(app: AppStore, invoke: Invoke): RangeProber {
  const state = createStore<RangeProbeState>({ form: RANGE_PROBE_DEFAULTS, probing: false, map: null, status: '', made: false, open: false });
  let probed: { area: string; unit: number } | null = null;
  return {
    state,
    edit(change) {
      state.set((s) => ({ form: { ...s.form, ...change } }));
    },
    async probe(host, portText) {
      const { form, probing } = state.get();
      if (probing) return;
      const port = scanPortOf(portText);
      const unit = wholeIn(form.unit, 0, 255);
      const first = wholeIn(form.first, 0, 65535);
      const last = wholeIn(form.last, 0, 65535);
      const budget = wholeIn(form.budget, 1, 10000);
      const problem =
        host.trim() === '' ? 'Give the host to probe'
        : port === null ? `Port "${portText}" is not a port from 1 to 65535`
        : unit === null ? 'The unit is a number from 0 to 255'
        : first === null || last === null ? 'Offsets are numbers from 0 to 65535'
        : first > last ? `The first offset (${first}) is after the last (${last})`
        : budget === null ? 'The request budget is 1 to 10000' : null;
      if (problem !== null || port === null || unit === null || first === null || last === null || budget === null) {
        state.set({ status: problem ?? '' });
        return;
      }
      const where = `${host.trim()}:${port} unit ${unit}`;
      state.set({ probing: true, map: null, made: false, status: `Probing ${form.area} ${first}-${last}, at most ${budget} requests...` });
      appendLog(app, 'info', `Probing ${form.area} offsets ${first}-${last} of ${where}, at most ${budget} requests...`);
      try {
        const map = rangeMapOf(await invoke('probe_ranges', { host: host.trim(), port, unit_id: unit, area: form.area, first, last, max_requests: budget }));
        const text = map ? rangeMapText(map) : 'No ranges';
        probed = { area: form.area, unit };
        state.set({ map, status: text });
        appendLog(app, 'info', `Range probe of ${where}: ${text}`);
      } catch (e) {
        const text = `Range probe failed: ${errorText(e)}`;
        state.set({ status: text });
        appendLog(app, 'error', text);
      }
      state.set({ probing: false });
    },
    makeBlocks() {
      const { map, made: already } = state.get();
      if (!map || map.ranges.length === 0 || !probed || already) return;
      const session = app.get().tcpForm.unitId;
      const made = blocksFromRanges(map.ranges, probed.area, probed.unit === session ? null : probed.unit);
      setBlocks(app, [...app.get().blocks, ...made]);
      const text = `Added ${made.length} ${made.length === 1 ? 'block' : 'blocks'} from the ranges: ${map.ranges.map(rangeText).join(', ')}`;
      state.set({ made: true, status: text });
      appendLog(app, 'info', text);
    },
  };
}
