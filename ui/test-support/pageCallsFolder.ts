// Empties the recorded-calls folder before a run, so no file of an earlier run is checked.
import { mkdirSync, rmSync } from 'node:fs';

export default function setup(): void {
  const dir = process.env.QUORVIK_PAGE_CALLS_DIR;
  if (!dir) return;
  rmSync(dir, { recursive: true, force: true });
  mkdirSync(dir, { recursive: true });
}
