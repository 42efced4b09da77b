// The workspace's part of the window state: the file the work belongs to, whether it
// changed since, and the question asked before the window closes.

/** Where a workspace file is: its full path and the name the title and log show. */
export interface WorkspaceFileRef {
  path: string;
  name: string;
}

export interface WorkspaceState {
  /** The workspace file the present work was opened from or last saved to; null when none. */
  workspaceFile: WorkspaceFileRef | null;
  /** The work changed since that file was opened or saved. */
  workspaceChanged: boolean;
  /** The window was asked to close and the page asks whether to save those changes first. */
  closeQuestion: boolean;
}

export const INITIAL_WORKSPACE: WorkspaceState = { workspaceFile: null, workspaceChanged: false, closeQuestion: false };
