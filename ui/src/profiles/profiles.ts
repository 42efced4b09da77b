// The profile selector: save, load, revert and delete of whole master set-ups, on
// the store and the page's persistent storage. The comparisons and list operations
// are the pure ones of ./profileCompare; this applies them. No profile action
// writes to the communication log.
import { cancelEditing, setBlocks } from '../blocks/actions';
import type { TextStore } from '../shared/storage';
import { memoSelector } from '../shared/store';
import { sessionOwnsForm } from '../master/liveDevice';
import type { AppStore, Endianness, Parity, UiState } from '../shell/appState';
import {
  canSaveAs,
  clearActive,
  currentSetup,
  deleteActiveProfile,
  isModified,
  loadProfile,
  revertProfile,
  saveProfile,
  sameConnection,
  writeProfiles,
  type LoadedProfile,
  type MasterSetup,
  type ProfileState,
} from './profileCompare';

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
  /**
   * The selector: a stored name loads it, null ("-- NEW --") only clears the selection.
   * While a session owns the form, a stored name only asks whether to switch to it.
   */
  select(name: string | null): void;
  /** The stored profile of that name into the settings, now. */
  load(name: string): void;
  /** The save-as control's "Save": under a new, non-blank name. */
  saveAs(name: string): void;
  /** "Save": the active profile overwritten with the present settings. */
  save(): void;
  saveAsNew(): void;
  /** Back to the active profile; while a session owns the form, a question first when the form would change. */
  revert(): void;
  remove(): void;
  openNaming(): void;
  setNaming(text: string): void;
  closeNaming(): void;
}

export function createProfiles(store: AppStore, storage: TextStore | null): Profiles {
  const commit = (next: ProfileState) => {
    const before = store.get().profiles;
    if (next.profiles !== before && storage) writeProfiles(storage, next.profiles);
    store.set({ profiles: next.profiles, activeProfile: next.active });
  };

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
    commit(loaded.state);
  };

  const saveUnder = (name: string) => {
    const s = store.get();
    commit(saveProfile(profileState(s), name, masterSetup(s)));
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

  return {
    select(name) {
      if (name === null) commit(clearActive(profileState(store.get())));
      else loadOrAsk(loadProfile(profileState(store.get()), name), true);
    },
    load(name) {
      apply(loadProfile(profileState(store.get()), name));
    },
    saveAs(name) {
      if (!canSaveAs(store.get().profiles, name)) return;
      saveUnder(name);
      store.set({ profileNaming: null });
    },
    save() {
      const active = store.get().activeProfile;
      if (active !== null) saveUnder(active);
    },
    saveAsNew() {
      commit(clearActive(profileState(store.get())));
    },
    revert() {
      loadOrAsk(revertProfile(profileState(store.get())), false);
    },
    remove() {
      commit(deleteActiveProfile(profileState(store.get())));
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
