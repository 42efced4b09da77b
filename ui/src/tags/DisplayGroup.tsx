// Display options of the tag table: how addresses are shown, number format, thousands
// grouping, and the session's word order, which every poll sends with its tags (blocks
// without an order of their own read in it from the next poll on).
import { ADDRESS_MODE_LABELS, ADDRESS_MODES, type AddressMode } from '../blocks/addresses';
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
const MODE_TITLES: Readonly<Record<AddressMode, string>> = {
  offset: 'The offset on the wire, from 0: holding 30769',
  'one-based': 'From 1 within the area, with the function that reads it: FC03 30770 (Modbus Poll base 1, mbpoll -r)',
  prefix: 'The area digit before the 1-based number: 430770 (43000 while it fits five digits)',
};
const MODES = ADDRESS_MODES.map((value) => ({ value, label: ADDRESS_MODE_LABELS[value], title: MODE_TITLES[value] }));
const ORDERS = WORD_ORDERS.map((value: Endianness) => ({ value, label: ORDER_LABELS[value] }));

export function DisplayGroup() {
  const { store } = usePage();
  const addressing = useUi((s) => s.addressing);
  const format = useUi((s) => s.format);
  const grouping = useUi((s) => s.grouping);
  const wordOrder = useUi((s) => s.wordOrder);
  return (
    <section class="group" data-testid="display-group">
      <h3>Display</h3>
      <div class="display-row">
        <Segmented segments={MODES} value={addressing} onChange={(m) => store.set({ addressing: m })} testId="address-mode" class="mono-seg address-seg" />
        <div class="format-row">
        <Segmented segments={FORMATS} value={format} onChange={(f) => store.set({ format: f })} testId="format" class="caps" />
        <label class="check" title="Group thousands: 59,861.2">
          <input type="checkbox" data-testid="grouping" checked={grouping} onChange={(e) => store.set({ grouping: e.currentTarget.checked })} />
          1,000
        </label>
        </div>
      </div>
      <div class="field-label">Word Order</div>
      <Segmented segments={ORDERS} value={wordOrder} onChange={(o) => store.set({ wordOrder: o })} testId="word-order" class="mono-seg" />
    </section>
  );
}
