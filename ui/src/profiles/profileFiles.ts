// The profile files as the back end answers for them, read into what the selector
// keeps, and the words the page uses about them: the question before a save or delete
// that would replace a change made outside this window, and the log lines of the
// one-time move out of the window's storage. Answers come unchecked; nothing here trusts
// their shape.
import type { ConnectionProfile } from '../shared/records';
import { formatCount } from '../shared/count';
import { isObject, type Loose } from '../shared/loose';
import type { ProfileConflict, SkippedProfileFile } from '../wire';
import { profileFromStored } from './profileCompare';

const texts = (v: unknown): string[] => (Array.isArray(v) ? v.filter((x): x is string => typeof x === 'string') : []);

function skippedOf(v: unknown): SkippedProfileFile[] {
  if (!Array.isArray(v)) return [];
  return v.filter(isObject).map((s) => ({ file: String(s.file ?? ''), reason: String(s.reason ?? '') }));
}

/** The profiles on disk, in the back end's order, with each one's revision by name. */
export interface ProfileFolder {
  folder: string;
  profiles: ConnectionProfile[];
  revisions: ReadonlyMap<string, string>;
  /** Files that hold no profile, the page's own findings among them. */
  skipped: SkippedProfileFile[];
}

export function profileFolderOf(answer: unknown): ProfileFolder {
  const a = isObject(answer) ? answer : {};
  const revisions = new Map<string, string>();
  const out: ProfileFolder = { folder: typeof a.folder === 'string' ? a.folder : '', profiles: [], revisions, skipped: skippedOf(a.skipped) };
  for (const entry of Array.isArray(a.profiles) ? a.profiles.filter(isObject) : []) {
    const profile = profileFromStored(entry.profile);
    if (!profile || typeof entry.revision !== 'string' || profile.name !== entry.name) {
      out.skipped.push({ file: String(entry.name ?? '?'), reason: 'not a profile the page can read' });
      continue;
    }
    out.profiles.push(profile);
    revisions.set(profile.name, entry.revision);
  }
  return out;
}

/** Whether two readings of the folder show the same profiles at the same revisions, in the same order. */
export function sameFolder(a: ProfileFolder, names: readonly string[], revisions: ReadonlyMap<string, string>): boolean {
  return (
    a.profiles.length === names.length &&
    a.profiles.every((p, i) => p.name === names[i] && a.revisions.get(p.name) === revisions.get(p.name))
  );
}

export type WriteAnswer = { done: true; revision: string | null } | { done: false; conflict: ProfileConflict; revision: string | null };

const conflictOf = (v: unknown): ProfileConflict | null =>
  v === 'exists' || v === 'changed' || v === 'removed' ? v : null;
const revisionOf = (a: Loose) => (typeof a.revision === 'string' ? a.revision : null);

/** A profile_save answer: saved with its new revision, or the conflict; null when it is neither. */
export function saveAnswerOf(answer: unknown): WriteAnswer | null {
  if (!isObject(answer)) return null;
  const conflict = conflictOf(answer.conflict);
  if (answer.saved === false && conflict) return { done: false, conflict, revision: revisionOf(answer) };
  return answer.saved === true && typeof answer.revision === 'string' ? { done: true, revision: answer.revision } : null;
}

/** A profile_delete answer: done (there may have been no file left to delete), or the conflict. */
export function deleteAnswerOf(answer: unknown): WriteAnswer | null {
  if (!isObject(answer)) return null;
  const conflict = conflictOf(answer.conflict);
  if (conflict) return { done: false, conflict, revision: revisionOf(answer) };
  return typeof answer.deleted === 'boolean' ? { done: true, revision: null } : null;
}

export interface Question {
  title: string;
  message: string;
  confirmLabel: string;
}

/** The question before a save (or delete) replaces what was done to the profile outside this window. */
export function conflictQuestion(name: string, conflict: ProfileConflict, action: 'save' | 'delete'): Question {
  if (action === 'delete') {
    return {
      title: 'Profile Changed',
      message: `Profile "${name}" was changed outside this window since it was loaded. Delete it anyway?`,
      confirmLabel: 'Delete',
    };
  }
  switch (conflict) {
    case 'exists':
      return {
        title: 'Profile Exists',
        message: `A profile "${name}" was saved outside this window meanwhile. Replace it?`,
        confirmLabel: 'Replace',
      };
    case 'removed':
      return {
        title: 'Profile Deleted',
        message: `Profile "${name}" was deleted outside this window since it was loaded. Save it again?`,
        confirmLabel: 'Save',
      };
    case 'changed':
      return {
        title: 'Profile Changed',
        message: `Profile "${name}" was changed outside this window since it was loaded. Replace it?`,
        confirmLabel: 'Replace',
      };
  }
}

/** The log's line for a file of the folder that holds no profile. */
export function skippedLine(folder: string, s: SkippedProfileFile): string {
  return `Profile file ${folder ? `${folder}/` : ''}${s.file} skipped: ${s.reason}`;
}

const profilesWord = (n: number) => `${formatCount(n)} ${n === 1 ? 'profile' : 'profiles'}`;

export interface Move {
  lines: ['info' | 'error', string][];
  /** Names of the stored profiles that could not be files: they stay in the window's storage. */
  refused: Set<string>;
}

/** The move of the window's stored profiles into files, for the log: [direction, text]; null for an answer that is none. */
export function moveOf(answer: unknown): Move | null {
  if (!isObject(answer) || !Array.isArray(answer.moved)) return null;
  const a = answer;
  const folder = typeof a.folder === 'string' ? a.folder : 'the profile folder';
  const moved = texts(a.moved);
  const lines: ['info' | 'error', string][] = [];
  if (moved.length > 0) lines.push(['info', `Moved ${profilesWord(moved.length)} from the window's storage to ${folder}`]);
  for (const name of texts(a.kept)) {
    lines.push(['info', `Profile "${name}" from the window's storage was not moved: ${folder} has a profile of that name`]);
  }
  const refused = new Set<string>();
  for (const r of Array.isArray(a.refused) ? a.refused.filter(isObject) : []) {
    const name = String(r.name ?? '');
    refused.add(name);
    lines.push(['error', `Stored profile "${name}" was not moved: ${String(r.reason ?? '')}; it stays in the window's storage`]);
  }
  return { lines, refused };
}
