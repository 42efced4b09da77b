import { describe, expect, it } from 'vitest';
import { bestGuessText, formatGuessValue, GUESS_POLLS, guessInputOf, guessLabel, nextPolls, orderGuessesOf } from './orderGuess';

describe('what the decode view asks', () => {
  it.each([
    ['a float32 row: its own words and type', 'float32', [0x4366, 0x8000], [0x4366, 0x8000, 1, 2], { key: 'v|float32', words: [0x4366, 0x8000], type: 'float32' }],
    ['a uint16 row with three neighbours: four words, any type', 'uint16', [1], [1, 2, 3, 4], { key: 'v|4', words: [1, 2, 3, 4] }],
    ['a uint16 row with two neighbours: the first two', 'uint16', [1], [1, 2, 3], { key: 'v|2', words: [1, 2] }],
    ['a lone uint16 row: nothing to order', 'uint16', [1], [1], null],
    ['a bit row', 'bool', [1], [1], null],
    ['a float32 row without its words yet', 'float32', [], [], null],
  ])('%s', (_, type, rowWords, decodeWords, expected) => {
    expect(guessInputOf('v', type, rowWords, decodeWords)).toEqual(expected);
  });

  it('keeps the last few distinct polls', () => {
    let polls: (readonly number[])[] = [];
    for (const w of [1, 1, 2, 2, 3, 4, 5, 6, 7]) polls = nextPolls(polls, [0, w]);
    expect(polls).toHaveLength(GUESS_POLLS);
    expect(polls.map((p) => p[1])).toEqual([3, 4, 5, 6, 7]);
  });
});

describe('how the answer reads', () => {
  const answer = orderGuessesOf([
    { type: 'float32', order: 'little', value: 230.5, score: 2.5, reason: '230.5 is in the range of a phase voltage (100-500 V)', best: true },
    { type: 'float32', order: 'big', value: null, score: 0, reason: 'not a number', best: false },
    { type: 'uint16', order: 'big', value: 7, score: 1, reason: 'r', best: false },
    { order: 'big' },
  ]);
  it('names the best with its reason, orders as the page writes them', () => {
    expect(answer).toHaveLength(3);
    expect(bestGuessText(answer)).toBe('Most plausible: CD AB float32 = 230.5 (230.5 is in the range of a phase voltage (100-500 V))');
    expect(answer.map(guessLabel)).toEqual(['CD AB float32', 'AB CD float32', 'uint16']);
    expect(bestGuessText(answer.slice(1).map((g) => ({ ...g, best: false })))).toBe('No word order reads these words as a plausible number');
  });
  it.each([
    [null, '—'],
    [230.5, '230.5'],
    [49.97999954223633, '49.98'],
    [-123456, '-123456'],
    [1.2e-7, '1.2000e-7'],
    [2.3e23, '2.3000e+23'],
  ])('writes %s as %s', (v, text) => {
    expect(formatGuessValue(v)).toBe(text);
  });
});
