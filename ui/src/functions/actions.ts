// The other functions' panel's state changes: each asks the back end once and keeps what
// it said, or why it failed, for the view.
import { errorText } from '../shared/errorText';
import type { AppStore } from '../shell/appState';
import type { Invoke, RawAnswer } from '../wire';
import {
  CONSOLE_KEEP,
  decodeAnswer,
  identityLines,
  parseWords,
  registerNumber,
  type ConsoleEntry,
  type FunctionsForm,
  type FunctionsState,
  type ReadCode,
} from './functions';

export interface Functions {
  edit(part: Partial<FunctionsForm>): void;
  /** The mask write of the form's fields; a field that is no number is named, nothing sent. */
  maskWriteForm(): Promise<void>;
  readWriteForm(): Promise<void>;
  readIdentity(code: ReadCode): Promise<void>;
  sendRaw(pdu: string): Promise<void>;
  maskWrite(address: number, andMask: number, orMask: number): Promise<void>;
  readWrite(readAddress: number, readCount: number, writeAddress: number, values: string): Promise<void>;
}

export function createFunctions(store: AppStore, invoke: Invoke): Functions {
  const set = <K extends keyof FunctionsState>(key: K, part: Partial<FunctionsState[K]>) =>
    store.set((s) => ({ functions: { ...s.functions, [key]: { ...s.functions[key], ...part } } }));

  const registers = async (ask: () => Promise<string>) => {
    set('registers', { busy: true, error: null });
    try {
      set('registers', { busy: false, result: await ask() });
    } catch (e) {
      set('registers', { busy: false, result: null, error: errorText(e) });
    }
  };

  const refuse = (error: string) => set('registers', { result: null, error });

  const api: Functions = {
    edit: (part) => store.set((s) => ({ functions: { ...s.functions, form: { ...s.functions.form, ...part } } })),
    maskWriteForm() {
      const f = store.get().functions.form;
      const [a, and, or] = [registerNumber(f.maskAddress), registerNumber(f.andMask), registerNumber(f.orMask)];
      if (a === null || and === null || or === null) return Promise.resolve(refuse('The address and both masks are numbers 0-65535 (or 0x0000-0xFFFF)'));
      return api.maskWrite(a, and, or);
    },
    readWriteForm() {
      const f = store.get().functions.form;
      const [r, c, w] = [registerNumber(f.readAddress), registerNumber(f.readCount), registerNumber(f.writeAddress)];
      if (r === null || c === null || w === null) return Promise.resolve(refuse('The addresses and the count are numbers 0-65535'));
      return api.readWrite(r, c, w, f.values);
    },
    async readIdentity(code) {
      set('identity', { busy: true, error: null });
      try {
        set('identity', { busy: false, lines: identityLines(await invoke('read_device_identification', { code })) });
      } catch (e) {
        set('identity', { busy: false, lines: null, error: errorText(e) });
      }
    },
    async sendRaw(pdu) {
      set('console', { busy: true });
      let entry: ConsoleEntry;
      try {
        const answer = (await invoke('raw_pdu', { pdu })) as RawAnswer;
        entry = { sent: pdu.trim(), answer: answer.pdu, meaning: decodeAnswer(answer), failed: Boolean(answer.exception) };
      } catch (e) {
        entry = { sent: pdu.trim(), answer: null, meaning: errorText(e), failed: true };
      }
      store.set((s) => ({
        functions: { ...s.functions, console: { busy: false, entries: [entry, ...s.functions.console.entries].slice(0, CONSOLE_KEEP) } },
      }));
    },
    maskWrite: (address, andMask, orMask) =>
      registers(async () => {
        await invoke('mask_write_register', { address, and_mask: andMask, or_mask: orMask });
        return `Register ${address} masked: AND 0x${andMask.toString(16).toUpperCase()}, OR 0x${orMask.toString(16).toUpperCase()}`;
      }),
    readWrite: (readAddress, readCount, writeAddress, text) =>
      registers(async () => {
        const values = parseWords(text);
        if (typeof values === 'string') throw values;
        const answer = (await invoke('read_write_registers', { read_address: readAddress, read_count: readCount, write_address: writeAddress, values })) as {
          values?: number[];
        };
        return `Wrote ${values.length} at ${writeAddress}; read at ${readAddress}: ${(answer.values ?? []).join(', ')}`;
      }),
  };
  return api;
}
