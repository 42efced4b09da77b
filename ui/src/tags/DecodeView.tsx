// The decode view under the tag table: the chosen row's words (and its neighbours') in
// every type and all four word orders side by side.
import { ORDER_LABELS, WORD_ORDERS } from '../blocks/blocks';
import { wordsText } from '../shared/format';
import { guessInputOf } from '../scan/orderGuess';
import { WordOrderGuess } from '../scan/WordOrderGuess';
import { decodeTable, wordsFrom } from './decode';
import type { TagRow } from './rows';

export function DecodeView({ rows, name, onClose }: { rows: readonly TagRow[]; name: string; onClose: () => void }) {
  const index = rows.findIndex((r) => r.name === name);
  const words = index < 0 ? [] : wordsFrom(rows, index);
  const row = index < 0 ? undefined : rows[index];
  const guess = row ? guessInputOf(name, row.type, row.words, words) : null;
  return (
    <section class="decode-view" data-testid="decode-view">
      <div class="panel-head">
        <div class="decode-title">
          <strong>Decode</strong> <span class="mono">{name}</span>{' '}
          <span class="mono muted small" data-testid="decode-words">
            {words.length === 0 ? 'no words read yet' : wordsText(words)}
          </span>
        </div>
        <button class="mini" title="Close" data-testid="decode-close" onClick={onClose}>
          ×
        </button>
      </div>
      {words.length > 0 && (
        <table class="decode-table mono" data-testid="decode-table">
          <thead>
            <tr>
              <th>type</th>
              {WORD_ORDERS.map((o) => (
                <th key={o} title={o}>
                  {ORDER_LABELS[o]}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {decodeTable(words).map((line) => (
              <tr key={line.type} data-testid="decode-line">
                <td class="muted">{line.type}</td>
                {line.cells.map((c, i) => (
                  <td key={i} title={c ?? undefined}>
                    {c ?? '—'}
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      )}
      {guess && <WordOrderGuess input={guess} />}
    </section>
  );
}
