// The profile selector: save, load, revert and delete of whole master set-ups, each
// profile a file of its own that the back end keeps (so that windows open together
// never overwrite each other's). The list is read from disk when the page starts and
// whenever the selector comes into use; a save or delete that would replace a change
// made outside this window asks first. The comparisons and list operations are the
// pure ones of ./profileCompare, the back end's answers are read by ./profileFiles.
// Profile actions write to the log only when something went wrong or was found on disk.
import { cancelEditing, setBlocks } from '../blocks/actions';
import { appendLog } from '../log/log';
import { sessionOwnsForm } from '../master/liveDevice';
import { errorText } from '../shared/errorText';
import type { ConnectionProfile } from '../shared/records';
import { saveList, type TextStore } from '../shared/storage';
import { memoSelector } from '../shared/store';
import type { AppStore, Confirmation, UiState } from '../shell/appState';
import type { Endianness } from '../master/masterState';
import type { Parity } from '../shared/serialLine';
import {
  canSaveAs,
  currentSetup,
  isModified,
  loadProfile,
  PROFILES_KEY,
  profilesToMove,
  revertProfile,
  saveProfile,
  sameConnection,
  type LoadedProfile,
  type MasterSetup,
  type ProfileState,
} from './profileCompare';
import { deleteAnswerOf, moveOf, profileFolderOf, sameFolder, saveAnswerOf, skippedLine, type WriteAnswer } from './profileFiles';
import type { Invoke } from '../wire';

/** The settings a profile holds, as the store has them now. */
export function masterSetup(s: UiState): MasterSetup {
  return { transport: s.masterTransport, tcp: s.tcpForm, rtu: s.masterSerial, wordOrder: s.wordOrder, blocks: s.blocks };
}

const profileState = (s: UiState): ProfileState => ({ profiles: s.profiles, active: s.activeProfile });

/** Whether the present settings differ from the active profile's stored ones. */
export function profileModified(s: UiState): boolean {
  return isModified(profileState(s), masterSetup(s));
}

/**
 * profileModified for the view: the set-up comparison runs again only when the list,
 * the active name or a setting a profile holds was replaced, not on every poll result
 * and log line.
 */
export const selectProfileModified = memoSelector(
  (s: UiState) => [s.profiles, s.activeProfile, s.tcpForm, s.masterSerial, s.blocks, s.masterTransport, s.wordOrder],
  profileModified,
);

export interface Profiles {
  /** At start: the profiles the window's storage held become files (once), then the list is read. */
  start(): Promise<void>;
  /** Reads the list from disk again; one read at a time. */
  refresh(): Promise<void>;
  /**
   * The selector: a stored name loads it, null ("-- NEW --") only clears the selection.
   * While a session owns the form, a stored name only asks whether to switch to it.
   */
  select(name: string | null): void;
  /** The stored profile of that name into the settings, now. */
  load(name: string): void;
  /** The save-as control's "Save": under a new, non-blank name. */
  saveAs(name: string): Promise<void>;
  /** "Save": the active profile overwritten with the present settings. */
  save(): Promise<void>;
  saveAsNew(): void;
  /** Back to the active profile; while a session owns the form, a question first when the form would change. */
  revert(): void;
  /** Delete of the active profile, once the user said yes. */
  remove(): Promise<void>;
  /** The yes to a conflict's question: replace (or delete) what is on disk now. */
  overrule(conflict: Extract<Confirmation, { kind: 'profile-conflict' }>): Promise<void>;
  openNaming(): void;
  setNaming(text: string): void;
  closeNaming(): void;
}

export function createProfiles(store: AppStore, invoke: Invoke, storage: TextStore | null): Profiles {
  // Bumped as each save or delete lands: a list read before it is older than the store.
  let writes = 0;
  let reading: Promise<void> | null = null;
  let writing = false;
  // Files already named in the log as holding no profile, so that each read does not repeat them.
  const reported = new Set<string>();

  const apply = (loaded: LoadedProfile | null) => {
    if (!loaded) return;
    const { tcp, rtu, transport, wordOrder, blocks } = loaded.profile;
    if (store.get().blockEditor.editing !== null) cancelEditing(store);
    store.set((s) => ({
      masterTransport: transport,
      tcpForm: { ...tcp },
      tcpFormVersion: s.tcpFormVersion + 1,
      // A stored parity outside the form's three stays as stored, like blocks the editor would not offer.
      masterSerial: { ...rtu, parity: rtu.parity as Parity },
      wordOrder: wordOrder as Endianness,
    }));
    setBlocks(store, blocks.map((b) => ({ ...b })));
    const name = loaded.state.active;
    store.set((s) => ({ activeProfile: name, activeRevision: name === null ? null : (s.profileRevisions.get(name) ?? null) }));
  };

  // A profile whose connection differs from the live session's form is loaded only
  // after the user agreed to end that session.
  const loadOrAsk = (loaded: LoadedProfile | null, always: boolean) => {
    if (!loaded) return;
    const s = store.get();
    const changesForm = always || !sameConnection(loaded.profile, currentSetup('', masterSetup(s)));
    if (sessionOwnsForm(s.session) && changesForm) store.set({ confirm: { kind: 'switch-profile', name: loaded.profile.name } });
    else apply(loaded);
  };

  const clearSelection = () => store.set({ activeProfile: null, activeRevision: null });

  const conflictAsked = (name: string, answer: Extract<WriteAnswer, { done: false }>, action: 'save' | 'delete') => {
    store.set({ confirm: { kind: 'profile-conflict', name, conflict: answer.conflict, action, revision: answer.revision } });
    // The list shows what is on disk now, whatever the answer will be.
    void refresh();
  };

  /**
   * A save's or delete's answer, or null once its failure is in the log. One at a time:
   * a second press while one is on its way would expect the revision the first replaces,
   * and be asked about a change this window made itself.
   */
  async function written(what: string, send: () => Promise<unknown>, read: (answer: unknown) => WriteAnswer | null): Promise<WriteAnswer | null> {
    if (writing) return null;
    writing = true;
    let answer: WriteAnswer | null;
    try {
      answer = read(await send());
    } catch (e) {
      appendLog(store, 'error', `Could not ${what}: ${errorText(e)}`);
      return null;
    } finally {
      writing = false;
    }
    if (!answer) appendLog(store, 'error', `Could not ${what}: the back end's answer was not understood`);
    return answer;
  }

  /** Saves the present settings under name; expected: the revision loaded (null: none on disk). */
  async function write(name: string, expected: string | null, force: boolean): Promise<void> {
    const s = store.get();
    const next = saveProfile(profileState(s), name, masterSetup(s));
    const profile = next.profiles.at(-1);
    if (next.active === null || !profile) return;
    const saved = next.active;
    const args = { name: saved, profile, expect_revision: expected, ...(force ? { force: true } : {}) };
    const answer = await written(`save the profile "${saved}"`, () => invoke('profile_save', args), saveAnswerOf);
    if (!answer) return;
    if (!answer.done) return conflictAsked(saved, answer, 'save');
    writes++;
    // Onto the list as it is now: it may have been read again meanwhile.
    landed(saved, profile, answer.revision);
    store.set({ activeProfile: saved, activeRevision: answer.revision });
  }

  /** The list after a write of name: a saved profile at the end (as on disk, the latest change last), a deleted one gone. */
  function landed(name: string, profile: ConnectionProfile | null, revision: string | null) {
    store.set((now) => {
      const revisions = new Map(now.profileRevisions);
      revisions.delete(name);
      const profiles = now.profiles.filter((p) => p.name !== name);
      if (profile && revision !== null) {
        profiles.push(profile);
        revisions.set(name, revision);
      }
      return { profiles, profileRevisions: revisions };
    });
  }

  async function erase(name: string, expected: string | null): Promise<void> {
    const args = { name, ...(expected !== null ? { expect_revision: expected } : {}) };
    const answer = await written(`delete the profile "${name}"`, () => invoke('profile_delete', args), deleteAnswerOf);
    if (!answer) return;
    if (!answer.done) return conflictAsked(name, answer, 'delete');
    writes++;
    landed(name, null, null);
    if (store.get().activeProfile === name) clearSelection();
  }

  async function readList(): Promise<void> {
    for (;;) {
      const asked = writes;
      let answer: unknown;
      try {
        answer = await invoke('profile_list', {});
      } catch (e) {
        appendLog(store, 'error', `Could not read the profiles: ${errorText(e)}`);
        return;
      }
      // A save or delete landed while the folder was read: read it again.
      if (asked !== writes) continue;
      const folder = profileFolderOf(answer);
      for (const skipped of folder.skipped) {
        const line = skippedLine(folder.folder, skipped);
        if (reported.has(line)) continue;
        reported.add(line);
        appendLog(store, 'error', line);
      }
      const s = store.get();
      if (sameFolder(folder, s.profiles.map((p) => p.name), s.profileRevisions)) {
        if (folder.folder !== s.profileFolder) store.set({ profileFolder: folder.folder });
        return;
      }
      store.set({ profiles: folder.profiles, profileRevisions: folder.revisions, profileFolder: folder.folder });
      const active = s.activeProfile;
      if (active !== null && !folder.revisions.has(active)) {
        clearSelection();
        appendLog(store, 'info', `Profile "${active}" is no longer in ${folder.folder}`);
      }
      return;
    }
  }

  function refresh(): Promise<void> {
    reading ??= readList().finally(() => (reading = null));
    return reading;
  }

  /** The profiles the window's storage held before they were files, moved once; any that cannot be a file stay there. */
  async function moveStored(from: TextStore): Promise<void> {
    const stored = profilesToMove(from);
    if (stored.length === 0) {
      if (from.getItem(PROFILES_KEY) !== null) from.removeItem(PROFILES_KEY);
      return;
    }
    let move;
    try {
      move = moveOf(await invoke('profile_import', { profiles: stored }));
    } catch (e) {
      move = errorText(e);
    }
    if (move === null || typeof move === 'string') {
      const why = move ?? "the back end's answer was not understood";
      appendLog(store, 'error', `Could not move the stored profiles to files: ${why}; they stay in the window's storage until the next start`);
      return;
    }
    writes++;
    for (const [direction, line] of move.lines) appendLog(store, direction, line);
    const { refused } = move;
    const left = stored.filter((p) => refused.has((p as { name: string }).name));
    if (left.length > 0) saveList(from, PROFILES_KEY, left);
    else from.removeItem(PROFILES_KEY);
  }

  return {
    async start() {
      if (storage) await moveStored(storage);
      await refresh();
    },
    refresh,
    select(name) {
      if (name === null) clearSelection();
      else loadOrAsk(loadProfile(profileState(store.get()), name), true);
    },
    load(name) {
      apply(loadProfile(profileState(store.get()), name));
    },
    async saveAs(name) {
      if (!canSaveAs(store.get().profiles, name)) return;
      store.set({ profileNaming: null });
      await write(name, null, false);
    },
    async save() {
      const { activeProfile, activeRevision } = store.get();
      if (activeProfile !== null) await write(activeProfile, activeRevision, false);
    },
    saveAsNew() {
      clearSelection();
    },
    revert() {
      loadOrAsk(revertProfile(profileState(store.get())), false);
    },
    async remove() {
      const { activeProfile, activeRevision } = store.get();
      if (activeProfile !== null) await erase(activeProfile, activeRevision);
    },
    async overrule(conflict) {
      if (conflict.action === 'save') await write(conflict.name, null, true);
      else await erase(conflict.name, conflict.revision);
    },
    openNaming() {
      store.set({ profileNaming: '' });
    },
    setNaming(text) {
      store.set({ profileNaming: text });
    },
    closeNaming() {
      store.set({ profileNaming: null });
    },
  };
}
