// Display options of the tag table: 1-based addresses, number format, and the session's
// word order, which every poll sends with its tags (blocks without an order of their
// own read in it from the next poll on).
import { ORDER_LABELS, WORD_ORDERS } from '../blocks/blocks';
import type { DisplayFormat } from '../shared/format';
import { Segmented } from '../shared/views/Segmented';
import type { Endianness } from '../master/masterState';
import { usePage, useUi } from '../shell/context';

const FORMATS = [
  { value: 'dec' as DisplayFormat, label: 'dec' },
  { value: 'hex' as DisplayFormat, label: 'hex' },
  { value: 'bin' as DisplayFormat, label: 'bin' },
];
const ORDERS = WORD_ORDERS.map((value: Endianness) => ({ value, label: ORDER_LABELS[value] }));

export function DisplayGroup() {
  const { store } = usePage();
  const oneBased = useUi((s) => s.oneBased);
  const format = useUi((s) => s.format);
  const wordOrder = useUi((s) => s.wordOrder);
  return (
    <section class="group" data-testid="display-group">
      <h3>Display</h3>
      <label class="check">
        <input
          type="checkbox"
          data-testid="one-based"
          checked={oneBased}
          onChange={(e) => store.set({ oneBased: e.currentTarget.checked })}
        />
        1-based addr
      </label>
      <Segmented segments={FORMATS} value={format} onChange={(f) => store.set({ format: f })} testId="format" class="caps" />
      <div class="field-label">Word Order</div>
      <Segmented segments={ORDERS} value={wordOrder} onChange={(o) => store.set({ wordOrder: o })} testId="word-order" class="mono-seg" />
    </section>
  );
}
