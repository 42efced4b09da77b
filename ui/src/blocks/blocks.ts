// Register blocks: named runs of registers or bits of one type in one area, what the
// master polls. Tag lists and display ranges are derived from them here.
import { parseFieldNumber } from '../shared/numberText';
import type { RegisterBlock, WordOrder } from '../shared/records';
import type { ModbusTag } from '../wire';
import { displayAddress, readStart } from './addresses';

export type { RegisterBlock, WordOrder };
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
  };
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
export function blockRange(block: RegisterBlock, oneBased: boolean): string {
  const last = block.address + block.quantity * blockStride(block) - 1;
  const first = displayAddress(block.address, block.area, oneBased);
  return `${first}-${displayAddress(last, block.area, oneBased)} · ${block.quantity}x ${block.type} · ${block.area}`;
}

/** "offset 2999 · order session · unit session": what the range line leaves out. */
export function blockDetail(block: RegisterBlock, oneBased: boolean): string {
  const order = block.wordOrder && block.wordOrder !== SESSION ? ORDER_LABELS[block.wordOrder] ?? block.wordOrder : SESSION;
  const unit = block.unitId === undefined || block.unitId === null ? SESSION : String(block.unitId);
  const offset = oneBased ? `offset ${block.address} · ` : '';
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
    tags.push({ name: tagName(block.name, address), address, register_area: block.area, type, scale: 1, endianness, ...unit });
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
}

export type UnitRead = { ok: true; unitId: number | null } | { ok: false; error: string };

export function readUnit(text: string): UnitRead {
  const t = text.trim();
  if (t === '' || t === SESSION) return { ok: true, unitId: null };
  if (/^\d+$/.test(t) && Number(t) <= 255) return { ok: true, unitId: Number(t) };
  return { ok: false, error: 'unit ids run 0–255' };
}

/** The block the editor's fields describe, or null when they describe none. */
export function blockFromFields(fields: BlockFields, oneBased: boolean): RegisterBlock | null {
  const start = readStart(fields.start, fields.area, oneBased);
  const quantity = parseFieldNumber(fields.quantity);
  const unit = readUnit(fields.unit);
  if (fields.name === '' || !start.ok || !unit.ok || quantity === null) return null;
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
  return block;
}
