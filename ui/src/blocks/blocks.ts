// Register blocks: named runs of registers or bits of one type in one area, what the
// master polls. Tag lists and display ranges are derived from them here.
import { parseFieldNumber } from '../shared/numberText';
import type { RegisterBlock, TagLabel, WordOrder } from '../shared/records';
import type { ModbusTag } from '../wire';
import { displayAddress, readStart, type AddressMode } from './addresses';

export type { RegisterBlock, TagLabel, WordOrder };
export { displayAddress };

export const BLOCK_TYPES = ['uint16', 'int16', 'uint32', 'int32', 'float32', 'uint64', 'int64', 'float64', 'string', 'bool'] as const;
export const BLOCK_AREAS = ['holding', 'input', 'coil', 'discrete'] as const;
/** Areas of one bit per tag: their blocks are "bool" blocks. */
export const BIT_AREAS: readonly string[] = ['coil', 'discrete'];
export const WORD_ORDERS: readonly WordOrder[] = ['big', 'little', 'swapped', 'little_swapped'];
/** How the page names each order: the bytes of a 32-bit value A B C D as they lie in the registers. */
export const ORDER_LABELS: Readonly<Record<WordOrder, string>> = {
  big: 'AB CD',
  little: 'CD AB',
  swapped: 'BA DC',
  little_swapped: 'DC BA',
};
export const SESSION = 'session';

// More tags than a register space has registers is a typing slip, not a block.
export const MAX_QUANTITY = 65536;

// The power-meter template's layout: float32 gauges from 2999, two uint64 counters at 3027.
export const DEFAULT_BLOCKS: readonly RegisterBlock[] = [
  { name: 'Voltage', address: 2999, quantity: 3, type: 'float32', area: 'holding' },
  { name: 'Current', address: 3005, quantity: 3, type: 'float32', area: 'holding' },
  { name: 'Power', address: 3011, quantity: 3, type: 'float32', area: 'holding' },
  { name: 'Power Quality', address: 3017, quantity: 4, type: 'float32', area: 'holding' },
  { name: 'Temperature', address: 3025, quantity: 1, type: 'float32', area: 'holding' },
  { name: 'Energy', address: 3027, quantity: 2, type: 'uint64', area: 'holding' },
];

export const isBitArea = (area: string) => BIT_AREAS.includes(area);

/** A block as files and profiles keep it: its own fields only, the session's order and unit left out. */
export function storedBlock(b: RegisterBlock): RegisterBlock {
  return {
    name: b.name,
    address: b.address,
    quantity: b.quantity,
    type: b.type,
    area: b.area,
    ...(b.wordOrder && b.wordOrder !== SESSION ? { wordOrder: b.wordOrder } : {}),
    ...(typeof b.unitId === 'number' ? { unitId: b.unitId } : {}),
    ...storedExtras(b),
  };
}

export const MAX_DECIMALS = 10;
const MAX_LABEL = 200;

/** The labels worth keeping: those that say something, up to the last of them. */
function keptLabels(labels: readonly TagLabel[] | undefined): TagLabel[] | undefined {
  if (!labels) return undefined;
  const kept = labels.map((l) => {
    const own: TagLabel = {};
    if (l.name) own.name = l.name;
    if (l.unit) own.unit = l.unit;
    if (l.description) own.description = l.description;
    return own;
  });
  while (kept.length > 0 && Object.keys(kept[kept.length - 1]!).length === 0) kept.pop();
  return kept.length > 0 ? kept : undefined;
}

function storedExtras(b: RegisterBlock): Partial<RegisterBlock> {
  const labels = keptLabels(b.labels);
  return {
    ...(labels ? { labels } : {}),
    ...(typeof b.scale === 'number' && b.scale !== 1 ? { scale: b.scale } : {}),
    ...(typeof b.decimals === 'number' ? { decimals: b.decimals } : {}),
  };
}

/** The label of a block's i-th tag; empty when none was given. */
export function labelOf(block: RegisterBlock, i: number): TagLabel {
  return block.labels?.[i] ?? {};
}

/** A copy of the block with the i-th tag's label changed; an empty text gives the default back. */
export function withLabel(block: RegisterBlock, i: number, patch: TagLabel): RegisterBlock {
  const labels = [...(block.labels ?? [])];
  while (labels.length <= i) labels.push({});
  labels[i] = { ...labels[i], ...patch };
  const kept = keptLabels(labels);
  const { labels: _, ...rest } = block;
  return kept ? { ...rest, labels: kept } : rest;
}

/** Registers per tag: the stride between consecutive tags of a block. */
export function registersPerType(type: string): number {
  if (type === 'float64' || type === 'int64' || type === 'uint64') return 4;
  if (type === 'float32' || type === 'int32' || type === 'uint32') return 2;
  return 1;
}

/** The stride of a block: one bit per tag in a bit area, whatever the type says. */
export function blockStride(block: RegisterBlock): number {
  return isBitArea(block.area) ? 1 : registersPerType(block.type);
}

/** Tags a block yields: the whole part of its quantity. */
export function tagCount(block: RegisterBlock): number {
  return Math.max(0, Math.floor(block.quantity));
}

/** The order a block's values are read in: its own, or the session's. */
export function effectiveOrder(block: RegisterBlock, sessionOrder: string): string {
  return block.wordOrder && block.wordOrder !== SESSION ? block.wordOrder : sessionOrder;
}

/** "2999-3004 · 3x float32 · holding" */
export function blockRange(block: RegisterBlock, mode: AddressMode): string {
  const last = block.address + block.quantity * blockStride(block) - 1;
  const first = displayAddress(block.address, block.area, mode);
  const to = displayAddress(last, block.area, mode);
  return `${first}-${mode === 'one-based' ? to.slice(to.indexOf(' ') + 1) : to} · ${block.quantity}x ${block.type} · ${block.area}`;
}

/** "offset 2999 · order session · unit session": what the range line leaves out. */
export function blockDetail(block: RegisterBlock, mode: AddressMode): string {
  const order = block.wordOrder && block.wordOrder !== SESSION ? ORDER_LABELS[block.wordOrder] ?? block.wordOrder : SESSION;
  const unit = block.unitId === undefined || block.unitId === null ? SESSION : String(block.unitId);
  const offset = mode !== 'offset' ? `offset ${block.address} · ` : '';
  return `${offset}order ${order} · unit ${unit}`;
}

export function tagName(blockName: string, address: number): string {
  return `${blockName}_${String(address).padStart(3, '0')}`;
}

/**
 * The back end knows no text type: a text block is read as one "uint16" register per
 * tag, and the table turns those words back into characters.
 */
export function wireType(type: string): string {
  return type === 'string' ? 'uint16' : type;
}

/**
 * A block's tags as they are polled. Each carries the order it is read in, the session's
 * too, so that a change of either takes effect at the next poll without reconnecting.
 */
export function blockTags(block: RegisterBlock, sessionOrder: string): ModbusTag[] {
  const stride = blockStride(block);
  const type = isBitArea(block.area) ? 'bool' : wireType(block.type);
  const endianness = effectiveOrder(block, sessionOrder);
  const unit = block.unitId === undefined || block.unitId === null ? {} : { unit_id: block.unitId };
  const tags: ModbusTag[] = [];
  for (let i = 0; i < tagCount(block); i++) {
    const address = block.address + i * stride;
    const name = block.labels?.[i]?.name || tagName(block.name, address);
    tags.push({ name, address, register_area: block.area, type, scale: block.scale ?? 1, endianness, ...unit });
  }
  return tags;
}

/** The polled tag list: every block in order, quantity tags each. */
export function buildTags(blocks: readonly RegisterBlock[], sessionOrder = 'big'): ModbusTag[] {
  return blocks.flatMap((b) => blockTags(b, sessionOrder));
}

export interface BlockFields {
  name: string;
  start: string;
  quantity: string;
  type: string;
  area: string;
  /** "session" or one of WORD_ORDERS. */
  order: string;
  /** Empty for the session's unit id. */
  unit: string;
  /** Empty: as many decimals as the type and scale need. */
  decimals?: string;
}

export type DecimalsRead = { ok: true; decimals: number | null } | { ok: false; error: string };

export function readDecimals(text: string): DecimalsRead {
  const t = text.trim();
  if (t === '' || t === 'auto') return { ok: true, decimals: null };
  if (/^\d+$/.test(t) && Number(t) <= MAX_DECIMALS) return { ok: true, decimals: Number(t) };
  return { ok: false, error: `decimals run 0–${MAX_DECIMALS} (empty: as the type needs)` };
}

export type UnitRead = { ok: true; unitId: number | null } | { ok: false; error: string };

export function readUnit(text: string): UnitRead {
  const t = text.trim();
  if (t === '' || t === SESSION) return { ok: true, unitId: null };
  if (/^\d+$/.test(t) && Number(t) <= 255) return { ok: true, unitId: Number(t) };
  return { ok: false, error: 'unit ids run 0–255' };
}

/** The block the editor's fields describe, or null when they describe none. */
export function blockFromFields(fields: BlockFields, mode: AddressMode): RegisterBlock | null {
  const start = readStart(fields.start, fields.area, mode);
  const quantity = parseFieldNumber(fields.quantity);
  const unit = readUnit(fields.unit);
  const decimals = readDecimals(fields.decimals ?? '');
  if (fields.name === '' || !start.ok || !unit.ok || !decimals.ok || quantity === null) return null;
  if (quantity < 1 || quantity > MAX_QUANTITY) return null;
  const block: RegisterBlock = {
    name: fields.name,
    address: start.offset,
    quantity,
    type: isBitArea(fields.area) ? 'bool' : fields.type,
    area: fields.area,
  };
  if (fields.order !== SESSION) block.wordOrder = fields.order as WordOrder;
  if (unit.unitId !== null) block.unitId = unit.unitId;
  if (decimals.decimals !== null) block.decimals = decimals.decimals;
  return block;
}

/**
 * A block as stored by this page or an older one: a bit-area block reads bits, so it is
 * a "bool" block whatever type it was stored with; an unknown word order is the session's.
 */
export function normalBlock(b: RegisterBlock): RegisterBlock {
  const { wordOrder, unitId, ...rest } = b;
  const block: RegisterBlock = { ...rest, type: isBitArea(b.area) ? 'bool' : b.type };
  if (wordOrder && (WORD_ORDERS as readonly string[]).includes(wordOrder)) block.wordOrder = wordOrder;
  if (typeof unitId === 'number' && Number.isInteger(unitId) && unitId >= 0 && unitId <= 255) block.unitId = unitId;
  return { ...withoutExtras(block), ...normalExtras(b) };
}

function withoutExtras(b: RegisterBlock): RegisterBlock {
  const { labels: _l, scale: _s, decimals: _d, ...rest } = b;
  return rest;
}

const labelText = (v: unknown) => (typeof v === 'string' ? v.slice(0, MAX_LABEL) : undefined);

/** Labels, scale and decimals of a stored block, whatever wrote them: what does not fit is left out. */
function normalExtras(b: RegisterBlock): Partial<RegisterBlock> {
  const raw: unknown = b.labels;
  const labels = Array.isArray(raw)
    ? raw.slice(0, tagCount(b)).map((l: unknown): TagLabel => {
        const o = (typeof l === 'object' && l !== null ? l : {}) as Record<string, unknown>;
        return { name: labelText(o.name)?.trim(), unit: labelText(o.unit), description: labelText(o.description) };
      })
    : undefined;
  return storedExtras({
    ...b,
    labels,
    scale: typeof b.scale === 'number' && Number.isFinite(b.scale) && b.scale !== 0 ? b.scale : undefined,
    decimals: typeof b.decimals === 'number' && Number.isInteger(b.decimals) && b.decimals >= 0 && b.decimals <= MAX_DECIMALS ? b.decimals : undefined,
  });
}
