// Table rows from the blocks and the last poll. Each row finds its value by the tag it
// is read as (shared/readings): a row whose tag the last poll did not read, because its
// block was added or changed since, shows no value until the next poll.
import type { AddressMode } from '../blocks/addresses';
import { blockTags, displayAddress, type RegisterBlock } from '../blocks/blocks';
import { formatExact, formatNumber, groupThousands, NO_VALUE, rawWordsText, wordsText, type DisplayFormat, type NumberStyle } from '../shared/format';
import { readingFor, tagKey, type Readings } from '../shared/readings';
import { isStale, staleTitle, type Freshness } from '../shared/staleness';
import { exactInteger, integerView, numberOf } from '../shared/values';
import type { ModbusTag } from '../wire';

export interface TagRow {
  /** Stable identity within one block list: the tag's position in the polled list. */
  key: number;
  name: string;
  address: string;
  hex: string;
  type: string;
  value: string;
  /** The number behind a number row's value; absent for text rows and missing values. */
  number?: number;
  /** The register words as read (one per bit in a bit area); empty without a value. */
  words: readonly number[];
  /** Why the value is not current (the tooltip), when the last poll did not refresh it. */
  stale?: string;
  blockIndex: number;
  /** What a write to this row needs: the register address and the block's area. */
  registerAddress: number;
  area: string;
  /** The tag the row is read as; a text row's is its first register's. */
  tag: ModbusTag;
  /** Position of the row's tag in its block, which its label belongs to. */
  tagIndex: number;
  unit: string;
  description: string;
}

export interface RowOptions {
  format: DisplayFormat;
  addressing: AddressMode;
  /** The session's word order, which blocks without their own read in. */
  wordOrder?: string;
  /** Thousands grouping of decimal values. */
  grouping?: boolean;
}

/** Two characters per word, high byte first; trailing NULs removed. */
export function wordsToText(numbers: readonly number[]): string {
  let text = '';
  for (const v of numbers) {
    if (Number.isNaN(v)) continue;
    const iv = integerView(v);
    text += String.fromCharCode((iv >> 8) & 0xff, iv & 0xff);
  }
  return text.replace(/\0+$/, '');
}

const NO_WORDS = '---';

function valueText(value: unknown, words: readonly number[], type: string, format: DisplayFormat, style: NumberStyle): { text: string; number?: number } {
  const exact = exactInteger(value);
  const v = numberOf(value);
  if (exact === null && Number.isNaN(v)) return { text: NO_VALUE };
  const number = exact === null ? v : Number(exact);
  // Hex and bin are the registers as they came, whatever the type makes of them.
  if (format !== 'dec' && words.length > 0) return { text: rawWordsText(words, format), number };
  if (exact !== null) {
    const text = formatExact(exact, format);
    return { text: format === 'dec' && style.grouping ? groupThousands(text) : text, number };
  }
  return { text: formatNumber(v, type, format, style), number };
}

/** The tooltip of a row one of whose tags the last poll did not refresh. */
function staleOf(f: Freshness | undefined, tags: readonly ModbusTag[]): { stale?: string } {
  if (!f) return {};
  for (const t of tags) {
    const key = tagKey(t);
    if (isStale(f, key)) return { stale: staleTitle(f.readAt.get(key)!, f.polledAt) };
  }
  return {};
}

export function buildRows(blocks: readonly RegisterBlock[], readings: Readings, options: RowOptions, freshness?: Freshness): TagRow[] {
  const rows: TagRow[] = [];
  let base = 0;
  blocks.forEach((block, blockIndex) => {
    const tags = blockTags(block, options.wordOrder ?? 'big');
    const found = tags.map((t) => readingFor(readings, t));
    if (block.type === 'string') {
      const read = found.map((r) => (r && !Number.isNaN(numberOf(r.value)) && r.words.length > 0 ? r.words[0]! : null));
      const words = read.filter((w): w is number => w !== null);
      const text = wordsToText(found.map((r) => (r ? numberOf(r.value) : NaN)));
      rows.push({
        key: base,
        name: block.name,
        address: displayAddress(block.address, block.area, options.addressing),
        hex: read.map((w) => (w === null ? '????' : wordsText([w]))).join(' '),
        type: block.type,
        value: text === '' ? NO_VALUE : text,
        words,
        ...staleOf(freshness, tags),
        blockIndex,
        registerAddress: block.address,
        area: block.area,
        tag: tags[0] ?? { name: block.name, address: block.address, register_area: block.area, type: 'uint16', scale: 1 },
        tagIndex: 0,
        unit: block.labels?.[0]?.unit ?? '',
        description: block.labels?.[0]?.description ?? '',
      });
    } else {
      const style: NumberStyle = { decimals: block.decimals ?? null, grouping: options.grouping ?? false, scale: block.scale ?? 1 };
      tags.forEach((tag, i) => {
        const reading = found[i];
        const shown = reading ? valueText(reading.value, reading.words, block.type, options.format, style) : { text: NO_VALUE };
        const label = block.labels?.[i];
        const words = shown.number === undefined || !reading ? [] : reading.words;
        rows.push({
          key: base + i,
          name: tag.name,
          address: displayAddress(tag.address, block.area, options.addressing),
          hex: words.length === 0 ? NO_WORDS : wordsText(words),
          type: block.type,
          value: shown.text,
          ...(shown.number === undefined ? {} : { number: shown.number }),
          words,
          ...staleOf(freshness, [tag]),
          blockIndex,
          registerAddress: tag.address,
          area: block.area,
          tag,
          tagIndex: i,
          unit: label?.unit ?? '',
          description: label?.description ?? '',
        });
      });
    }
    base += tags.length;
  });
  return rows;
}
