// What the decode view asks "guess_word_order" and how it shows the answer: the row's
// own words when its type has a word order, else the words its neighbours make with it;
// the last few distinct polls of them, so that a value that moves smoothly counts.
import { ORDER_LABELS, type WordOrder } from '../blocks/blocks';
import type { OrderGuess } from '../wire';

/** Polls kept for one value: enough to see it move, few enough to follow a change. */
export const GUESS_POLLS = 5;

const WIDE_TYPES = new Set(['int32', 'uint32', 'float32', 'int64', 'uint64', 'float64']);

export interface GuessInput {
  /** Which value the polls belong to: a new key starts the history again. */
  key: string;
  words: readonly number[];
  type?: string;
}

/**
 * A 32- or 64-bit row is guessed as its own type from its own words; any other row from
 * the two or four words it makes with its neighbours, over every type of that width.
 * Nothing for a bit row or fewer than two words.
 */
export function guessInputOf(name: string, rowType: string, rowWords: readonly number[], decodeWords: readonly number[]): GuessInput | null {
  if (WIDE_TYPES.has(rowType) && rowWords.length >= 2) return { key: `${name}|${rowType}`, words: rowWords, type: rowType };
  if (rowType === 'bool') return null;
  const width = decodeWords.length >= 4 ? 4 : decodeWords.length >= 2 ? 2 : 0;
  if (width === 0) return null;
  return { key: `${name}|${width}`, words: decodeWords.slice(0, width) };
}

/** The polls so far with this one added: a repeat of the latest is not a new poll. */
export function nextPolls(polls: readonly (readonly number[])[], words: readonly number[]): (readonly number[])[] {
  const last = polls.at(-1);
  if (last && last.length === words.length && last.every((w, i) => w === words[i])) return [...polls];
  return [...polls, [...words]].slice(-GUESS_POLLS);
}

export function orderGuessesOf(answer: unknown): OrderGuess[] {
  if (!Array.isArray(answer)) return [];
  return answer
    .filter((g): g is Record<string, unknown> => typeof g === 'object' && g !== null && typeof g.order === 'string' && typeof g.type === 'string')
    .map((g) => ({
      type: g.type as string,
      order: g.order as string,
      value: typeof g.value === 'number' ? g.value : null,
      score: typeof g.score === 'number' ? g.score : 0,
      reason: typeof g.reason === 'string' ? g.reason : '',
      best: g.best === true,
    }));
}

/** "AB CD float32" for a wide type; a 16-bit type has no order to name. */
export function guessLabel(g: OrderGuess): string {
  if (g.type.endsWith('16')) return g.type;
  return `${ORDER_LABELS[g.order as WordOrder] ?? g.order} ${g.type}`;
}

/** The line above the ranking: the best reading and why, or that none makes sense. */
export function bestGuessText(guesses: readonly OrderGuess[]): string {
  const best = guesses.find((g) => g.best);
  if (!best) return 'No word order reads these words as a plausible number';
  return `Most plausible: ${guessLabel(best)} = ${formatGuessValue(best.value)} (${best.reason})`;
}

export function formatGuessValue(v: number | null): string {
  if (v === null) return '—';
  if (Number.isInteger(v) && Math.abs(v) < 1e15) return String(v);
  const a = Math.abs(v);
  return a !== 0 && (a < 1e-4 || a >= 1e9) ? v.toExponential(4) : String(Number(v.toPrecision(7)));
}
