// The Faults group's pure part: the form's draft turned into sim_fault's arguments (or
// why it is not one yet), the back end's answer read back, and the log's words.
import type { FaultArgs, FaultKind } from '../wire';
import type { FaultView } from './slaveState';

/** The kinds the page sets; quorvik-headless knows close_after and wrong_transaction as well. */
export const PAGE_FAULT_KINDS: readonly { kind: FaultKind; label: string }[] = [
  { kind: 'delay', label: 'Delay' },
  { kind: 'drop', label: 'Drop' },
  { kind: 'exception', label: 'Exception' },
  { kind: 'busy', label: 'Busy' },
];

/** What the form holds: every kind's field, only the chosen kind's read. */
export interface FaultDraft {
  kind: FaultKind;
  delayMs: number;
  dropPercent: number;
  code: number;
  /** 0: every function. */
  fn: number;
  busySeconds: number;
}

export const INITIAL_FAULT_DRAFT: FaultDraft = { kind: 'delay', delayMs: 200, dropPercent: 10, code: 6, fn: 0, busySeconds: 2 };

/** sim_fault's arguments for the draft, or the field's error in the user's words. */
export function faultArgs(d: FaultDraft): FaultArgs | string {
  switch (d.kind) {
    case 'delay':
      return Number.isInteger(d.delayMs) && d.delayMs >= 1 && d.delayMs <= 60000 ? { kind: 'delay', ms: d.delayMs } : 'Delay is 1 to 60000 ms';
    case 'drop':
      return d.dropPercent > 0 && d.dropPercent <= 100 ? { kind: 'drop', fraction: d.dropPercent / 100 } : 'Drop is more than 0 and at most 100 %';
    case 'exception':
      if (!Number.isInteger(d.code) || d.code < 1 || d.code > 11) return 'Exception code is 1 to 11';
      if (!Number.isInteger(d.fn) || d.fn < 0 || d.fn > 127) return 'Function is 1 to 127, or 0 for every function';
      return d.fn === 0 ? { kind: 'exception', code: d.code } : { kind: 'exception', code: d.code, function: d.fn };
    case 'busy':
      return d.busySeconds > 0 && d.busySeconds <= 3600 ? { kind: 'busy', seconds: d.busySeconds } : 'Busy is more than 0 and at most 3600 s';
    default:
      return 'Set this fault through quorvik-headless';
  }
}

/** The faults of a sim_fault or sim_fault_clear answer; null when it is not a list of them. */
export function faultsOf(answer: unknown): FaultView[] | null {
  if (!Array.isArray(answer)) return null;
  const out: FaultView[] = [];
  for (const f of answer) {
    if (typeof f !== 'object' || f === null) return null;
    const { kind, text } = f as Record<string, unknown>;
    if (typeof kind !== 'string' || typeof text !== 'string') return null;
    out.push({ kind: kind as FaultKind, text });
  }
  return out;
}

export const faultSetMessage = (unitId: number, f: readonly FaultView[], kind: FaultKind) =>
  `Unit ${unitId}: fault set: ${f.find((x) => x.kind === kind)?.text ?? kind}`;
export const faultClearedMessage = (unitId: number, kind?: FaultKind) =>
  kind ? `Unit ${unitId}: ${kind} fault cleared` : `Unit ${unitId}: faults cleared`;
