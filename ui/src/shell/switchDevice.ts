// The yes to a pick that would change a live session's form: the session ends first,
// then the picked host or profile fills the form, then a session starts on it. A no
// changes nothing at all.
import type { SwitchQuestion } from './appState';
import type { Page } from './page';

/** The question's text and its confirming button. */
export function switchQuestionText(q: SwitchQuestion): { title: string; message: string; confirmLabel: string } {
  if (q.kind === 'switch-host') {
    return { title: 'Switch Device', message: `Disconnect and connect to ${q.host}:${q.port}?`, confirmLabel: 'Disconnect and connect' };
  }
  return { title: 'Switch Profile', message: `Disconnect and connect with the profile "${q.name}"?`, confirmLabel: 'Disconnect and connect' };
}

export async function switchDevice(page: Pick<Page, 'store' | 'master' | 'scanner' | 'profiles'>, q: SwitchQuestion): Promise<void> {
  const { store, master, scanner, profiles } = page;
  store.set({ confirm: null });
  // A profile deleted while the question was open: nothing to switch to, so the session stays.
  if (q.kind === 'switch-profile' && !store.get().profiles.some((p) => p.name === q.name)) return;
  await master.disconnect();
  if (q.kind === 'switch-host') {
    store.set({ masterTransport: 'tcp' });
    scanner.choose(q.host, q.port);
  } else {
    profiles.load(q.name);
  }
  if (store.get().masterTransport === 'rtu') await master.connectRtu();
  else await master.connect();
}
