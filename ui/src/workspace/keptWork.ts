// The kept work's file: a workspace document (so "Open workspace…" reads it too) with
// the workspace file the work belongs to, whether it changed since that file was saved,
// and then the file's own content, for the close question's Discard and for telling a
// change undone from one made.
import type { WorkspaceFileRef } from './workspaceState';
import { readWorkspace, workspaceText, type Workspace, type WorkspaceDefaults } from './workspace';
import { isObject, withPageKeys } from '../shared/loose';

export interface KeptWork {
  workspace: Workspace;
  file: WorkspaceFileRef | null;
  changed: boolean;
  /** The file's content as last opened or saved; only while changed. */
  saved: Workspace | null;
}

export type KeptWorkRead = { ok: true; kept: KeptWork } | { ok: false; error: string };

export function keptWorkText(k: KeptWork): string {
  const changed = k.file !== null && k.changed;
  return workspaceText({ ...k.workspace, workspaceFile: k.file, workspaceChanged: changed, ...(changed && k.saved ? { savedWorkspace: k.saved } : {}) } as Workspace);
}

const isText = (v: unknown) => typeof v === 'string' && v !== '';

export function readKeptWork(text: string, defaults: WorkspaceDefaults): KeptWorkRead {
  const read = readWorkspace(text, defaults);
  if (!read.ok) return read;
  const doc = withPageKeys(JSON.parse(text), ['customTemplates']).doc as Record<string, unknown>;
  const file = doc.workspaceFile ?? null;
  if (file !== null) {
    if (!isObject(file) || !isText(file.path) || !isText(file.name)) return { ok: false, error: 'workspaceFile must be null or a path and a name' };
  }
  const changed = doc.workspaceChanged === true && file !== null;
  let saved: Workspace | null = null;
  if (changed && doc.savedWorkspace !== undefined) {
    const s = readWorkspace(JSON.stringify(doc.savedWorkspace), defaults);
    if (!s.ok) return { ok: false, error: `savedWorkspace: ${s.error}` };
    saved = s.workspace;
  }
  const ref = isObject(file) ? { path: String(file.path), name: String(file.name) } : null;
  return { ok: true, kept: { workspace: read.workspace, file: ref, changed, saved } };
}
