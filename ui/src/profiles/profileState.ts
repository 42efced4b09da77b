// The connection profiles' part of the window state. Profiles are files: their list
// comes from the back end once the page is up.
import type { ConnectionProfile } from '../shared/records';

export interface ProfileState {
  /** The connection profiles on disk when the list was last read, oldest change first. */
  profiles: readonly ConnectionProfile[];
  /** Each listed profile's revision, by name. */
  profileRevisions: ReadonlyMap<string, string>;
  /** Where the profile files are (for the log's words). */
  profileFolder: string;
  /** Name of the loaded or saved profile; null for "-- NEW --". */
  activeProfile: string | null;
  /**
   * The active profile's revision when it was loaded or saved here: a save expects it
   * still on disk, so a change made outside this window since is asked about, even after
   * the list has shown that change.
   */
  activeRevision: string | null;
  /** The save-as control: null while it shows its button, else the name being typed. */
  profileNaming: string | null;
}

export const INITIAL_PROFILES: ProfileState = {
  profiles: [],
  profileRevisions: new Map(),
  profileFolder: '',
  activeProfile: null,
  activeRevision: null,
  profileNaming: null,
};
