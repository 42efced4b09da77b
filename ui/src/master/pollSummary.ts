// What a poll reads, in the log's words: values, the registers and bits they span, blocks.
import { formatCount } from '../shared/count';
import type { ModbusTag } from '../wire';
import { wordCount } from './writePlan';

const plural = (n: number, one: string, many = `${one}s`) => `${formatCount(n)} ${n === 1 ? one : many}`;

export function pollSummary(tags: readonly Pick<ModbusTag, 'type' | 'register_area'>[], blocks: number): string {
  let registers = 0;
  let bits = 0;
  for (const t of tags) {
    if (t.register_area === 'coil' || t.register_area === 'discrete') bits++;
    else registers += wordCount(t.type);
  }
  const spans = [registers > 0 || bits === 0 ? plural(registers, 'register') : '', bits > 0 ? plural(bits, 'bit') : ''].filter(Boolean);
  return `${plural(tags.length, 'value')} (${spans.join(', ')}) from ${plural(blocks, 'block')}`;
}
