// The other functions' panel: device information by object name, and a console of typed
// request PDUs with their answers decoded where the function is known. Pure logic here;
// the calls are actions.ts's.
import { isObject } from '../shared/loose';
import type { DeviceIdentification, RawAnswer } from '../wire';

/** The standard's names of the basic and regular objects. */
export const OBJECT_NAMES: Record<number, string> = {
  0: 'Vendor',
  1: 'Product code',
  2: 'Revision',
  3: 'Vendor URL',
  4: 'Product name',
  5: 'Model',
  6: 'Application name',
};

export const objectName = (id: number) => OBJECT_NAMES[id] ?? `Object ${id} (0x${id.toString(16).toUpperCase().padStart(2, '0')})`;

export type ReadCode = 1 | 2 | 3;
export const READ_CODES: { code: ReadCode; label: string }[] = [
  { code: 1, label: 'Basic' },
  { code: 2, label: 'Regular' },
  { code: 3, label: 'Extended' },
];

export interface DeviceObjectLine {
  id: number;
  name: string;
  value: string;
}

export interface ConsoleEntry {
  sent: string;
  /** The answer's bytes, or null when the request failed. */
  answer: string | null;
  /** What the answer means, or why there was none. */
  meaning: string;
  failed: boolean;
}

/** What is typed in the view's fields, kept in the store so that a layout switch loses none of it. */
export interface FunctionsForm {
  code: ReadCode;
  maskAddress: string;
  andMask: string;
  orMask: string;
  readAddress: string;
  readCount: string;
  writeAddress: string;
  values: string;
  pdu: string;
}

export interface FunctionsState {
  form: FunctionsForm;
  identity: { lines: DeviceObjectLine[] | null; busy: boolean; error: string | null };
  console: { entries: ConsoleEntry[]; busy: boolean };
  registers: { result: string | null; busy: boolean; error: string | null };
}

export const INITIAL_FUNCTIONS: FunctionsState = {
  form: { code: 2, maskAddress: '0', andMask: '0xFFFF', orMask: '0x0000', readAddress: '0', readCount: '1', writeAddress: '0', values: '', pdu: '11' },
  identity: { lines: null, busy: false, error: null },
  console: { entries: [], busy: false },
  registers: { result: null, busy: false, error: null },
};

/** A register address, count or mask typed in decimal or 0x hex; null when it is none. */
export function registerNumber(text: string): number | null {
  const t = text.trim();
  const n = /^0x[0-9a-f]+$/i.test(t) ? parseInt(t, 16) : /^\d+$/.test(t) ? Number(t) : NaN;
  return Number.isInteger(n) && n >= 0 && n <= 0xffff ? n : null;
}

/** The console keeps this many exchanges, the newest first. */
export const CONSOLE_KEEP = 50;

/** The objects in id order, each named. */
export function identityLines(reply: unknown): DeviceObjectLine[] {
  const objects = isObject(reply) && isObject(reply.objects) ? (reply.objects as DeviceIdentification['objects']) : {};
  return Object.entries(objects)
    .map(([k, v]) => ({ id: Number(k), name: objectName(Number(k)), value: String(v) }))
    .filter((l) => Number.isInteger(l.id))
    .sort((a, b) => a.id - b.id);
}

const bytesOf = (hex: string) => hex.trim().split(/\s+/).filter(Boolean).map((b) => parseInt(b, 16));
const wordsOf = (bytes: number[]) => {
  const words: number[] = [];
  for (let i = 0; i + 1 < bytes.length; i += 2) words.push(((bytes[i] ?? 0) << 8) | (bytes[i + 1] ?? 0));
  return words;
};

/** What an answer PDU says, for the functions whose shape is plain; '' for others. */
export function decodeAnswer(answer: RawAnswer): string {
  if (answer.exception) return answer.exception;
  const b = bytesOf(answer.pdu);
  const at = (i: number) => b[i] ?? 0;
  const f = at(0);
  const plural = (n: number, what: string) => `${n} ${what}${n === 1 ? '' : 's'}`;
  if ((f === 3 || f === 4 || f === 23) && b.length >= 2) {
    const words = wordsOf(b.slice(2, 2 + at(1)));
    return `${plural(words.length, 'register')}: ${words.join(', ')}`;
  }
  if ((f === 1 || f === 2) && b.length >= 2) {
    const bits: number[] = [];
    for (const byte of b.slice(2, 2 + at(1))) for (let i = 0; i < 8; i++) bits.push((byte >> i) & 1);
    return `bits ${bits.join('')} (in the order asked, padded to whole bytes)`;
  }
  if ((f === 5 || f === 6 || f === 15 || f === 16 || f === 22) && b.length >= 5) return `confirmed at ${(at(1) << 8) | at(2)}`;
  if (f === 7 && b.length === 2) return `exception status 0x${at(1).toString(16).toUpperCase().padStart(2, '0')}`;
  if (f === 8 && b.length >= 3) return `diagnostics sub-function ${(at(1) << 8) | at(2)}: ${wordsOf(b.slice(3)).join(', ')}`;
  if (f === 11 && b.length === 5) return `status ${(at(1) << 8) | at(2)}, ${(at(3) << 8) | at(4)} events`;
  if (f === 17 && b.length >= 2) {
    const text = String.fromCharCode(...b.slice(2).filter((c) => c >= 0x20 && c < 0x7f));
    return `server id report: ${text}`;
  }
  return '';
}

/** Values typed as "1, 2, 0x10": the words, or the first that is not one. */
export function parseWords(text: string): number[] | string {
  const parts = text.split(/[\s,]+/).filter(Boolean);
  if (parts.length === 0) return 'Type at least one value';
  const words: number[] = [];
  for (const p of parts) {
    const n = /^0x[0-9a-f]+$/i.test(p) ? parseInt(p, 16) : /^\d+$/.test(p) ? Number(p) : NaN;
    if (!Number.isInteger(n) || n < 0 || n > 0xffff) return `"${p}" is not a register value (0-65535)`;
    words.push(n);
  }
  return words;
}
