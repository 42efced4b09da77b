import { describe, expect, it } from 'vitest';
import { deleteAnswerOf, moveOf, profileFolderOf, saveAnswerOf } from './profileFiles';

describe("the back end's answers about profile files", () => {
  it.each<[string, unknown, unknown]>([
    ['a save', { saved: true, revision: 'r2' }, { done: true, revision: 'r2' }],
    ['a conflict', { saved: false, conflict: 'changed', revision: 'r3' }, { done: false, conflict: 'changed', revision: 'r3' }],
    ['a conflict with no file', { saved: false, conflict: 'removed', revision: null }, { done: false, conflict: 'removed', revision: null }],
    ['a save without its revision', { saved: true }, null],
    ['a refusal of no known kind', { saved: false, conflict: 'locked', revision: 'r3' }, null],
    ['no object', 'saved', null],
  ])('reads %s', (_, answer, expected) => {
    expect(saveAnswerOf(answer)).toEqual(expected);
  });

  it.each<[string, unknown, unknown]>([
    ['a delete', { deleted: true }, { done: true, revision: null }],
    ['one with no file left', { deleted: false }, { done: true, revision: null }],
    ['a conflict', { deleted: false, conflict: 'changed', revision: 'r4' }, { done: false, conflict: 'changed', revision: 'r4' }],
    ['nothing', {}, null],
  ])('reads %s', (_, answer, expected) => {
    expect(deleteAnswerOf(answer)).toEqual(expected);
  });

  it('lists the profiles it can read with their revisions and names the rest', () => {
    const folder = profileFolderOf({
      folder: '/p',
      profiles: [
        { name: 'Meter', revision: 'r1', profile: { name: 'Meter', transport: 'rtu' } },
        { name: 'Other', revision: 'r2', profile: { name: 'Else' } },
        { name: 'Bare', profile: { name: 'Bare' } },
        'junk',
      ],
      skipped: [{ file: 'cut.json', reason: 'not JSON' }],
    });
    expect(folder.profiles.map((p) => [p.name, p.transport])).toEqual([['Meter', 'rtu']]);
    expect([...folder.revisions]).toEqual([['Meter', 'r1']]);
    expect(folder.skipped.map((s) => s.file)).toEqual(['cut.json', 'Other', 'Bare']);
    expect(profileFolderOf(null)).toEqual({ folder: '', profiles: [], revisions: new Map(), skipped: [] });
  });

  it('words the move for the log, counting profiles in the singular and plural', () => {
    expect(moveOf({ folder: '/p', moved: ['A', 'B'], kept: [], refused: [] })!.lines).toEqual([
      ['info', "Moved 2 profiles from the window's storage to /p"],
    ]);
    expect(moveOf({ folder: '/p', moved: [], kept: ['A'], refused: [] })!.lines).toEqual([
      ['info', 'Profile "A" from the window\'s storage was not moved: /p has a profile of that name'],
    ]);
    expect(moveOf({ moved: 'A' })).toBeNull();
  });
});
