// Under the decode table: the word orders (and types) ranked by how plausible the value
// they make is, the best one named with its reason.
import { useEffect, useRef, useState } from 'preact/hooks';
import { usePage } from '../shell/context';
import type { OrderGuess } from '../wire';
import { bestGuessText, formatGuessValue, guessLabel, nextPolls, type GuessInput } from './orderGuess';
import './scan.css';

export function WordOrderGuess({ input }: { input: GuessInput }) {
  const { scanner } = usePage();
  const history = useRef<{ key: string; polls: (readonly number[])[] }>({ key: '', polls: [] });
  const [answer, setAnswer] = useState<{ guesses: OrderGuess[] } | { error: string } | null>(null);
  const wordsKey = input.words.join(',');
  useEffect(() => {
    const h = history.current;
    const polls = h.key === input.key ? nextPolls(h.polls, input.words) : [[...input.words]];
    history.current = { key: input.key, polls };
    let current = true;
    void scanner.guessOrder(polls, input.type).then((r) => {
      if (current) setAnswer(typeof r === 'string' ? { error: r } : { guesses: r });
    });
    return () => {
      current = false;
    };
  }, [input.key, wordsKey]);
  if (!answer) return null;
  if ('error' in answer)
    return (
      <div class="order-guess small muted" data-testid="order-guess">
        {answer.error}
      </div>
    );
  const polls = history.current.polls.length;
  return (
    <div class="order-guess" data-testid="order-guess">
      <div class="order-guess-best" data-testid="order-guess-best">
        {bestGuessText(answer.guesses)}
      </div>
      <table class="mono small">
        <tbody>
          {answer.guesses.slice(0, 6).map((g) => (
            <tr key={`${g.type}-${g.order}`} class={g.score === 0 ? 'rejected' : ''} data-testid="order-guess-line">
              <td>{g.best ? '▸ ' : ''}{guessLabel(g)}</td>
              <td>{formatGuessValue(g.value)}</td>
              <td class="reason">{g.reason}</td>
            </tr>
          ))}
        </tbody>
      </table>
      <div class="small muted">
        {polls === 1 ? 'From 1 poll' : `From ${polls} polls`}; a value that moves counts after a few.
      </div>
    </div>
  );
}
