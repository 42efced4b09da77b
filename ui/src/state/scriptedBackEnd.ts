// For the state modules' tests: a back end of scripted answers, one function per
// command (a thrown string is the command's error text), recording every call.
import type { Invoke } from './master';

export type Handler = (args: Record<string, unknown>) => unknown;

export function scriptedBackEnd(handlers: Record<string, Handler>) {
  const calls: [string, Record<string, unknown>][] = [];
  const invoke: Invoke = async (name, args = {}) => {
    calls.push([name, args]);
    const h = handlers[name];
    if (!h) throw `Command ${name} not found`;
    return h(args);
  };
  return { invoke, calls };
}
