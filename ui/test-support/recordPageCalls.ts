// Where QUORVIK_PAGE_CALLS_DIR is set, each test file leaves the calls its scripted back
// ends received in that folder, one JSON file per test file, for tests/page_calls to
// run through the back end's own argument reader.
import { randomUUID } from 'node:crypto';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { afterAll } from 'vitest';
import { recordedCalls } from '../src/shared/testing/scriptedBackEnd';
import { PAGE_COMMANDS } from '../src/wire';

const dir = process.env.QUORVIK_PAGE_CALLS_DIR;

afterAll(() => {
  if (!dir || recordedCalls.length === 0) return;
  writeFileSync(join(dir, `${randomUUID()}.json`), JSON.stringify({ commands: PAGE_COMMANDS, calls: recordedCalls }));
});
