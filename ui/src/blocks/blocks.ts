// Register blocks: named runs of registers of one type in one area, what the master
// polls. Tag lists and display addresses are derived from them here.
import { parseFieldNumber } from '../shared/numberText';
import type { RegisterBlock } from '../shared/records';
import type { ModbusTag } from '../wire';

export type { RegisterBlock };

export const BLOCK_TYPES = ['uint16', 'int16', 'int32', 'float32', 'float64', 'string'] as const;
export const BLOCK_AREAS = ['holding', 'input', 'coil', 'discrete'] as const;

// More tags than a register space has registers is a typing slip, not a block.
export const MAX_QUANTITY = 65536;

export const DEFAULT_BLOCKS: readonly RegisterBlock[] = [
  { name: 'Voltage', address: 2999, quantity: 3, type: 'float32', area: 'holding' },
  { name: 'Current', address: 3005, quantity: 3, type: 'float32', area: 'holding' },
  { name: 'Power', address: 3011, quantity: 3, type: 'float32', area: 'holding' },
  { name: 'Power Quality', address: 3017, quantity: 4, type: 'float32', area: 'holding' },
  { name: 'Temperature', address: 3025, quantity: 1, type: 'float32', area: 'holding' },
  { name: 'Energy', address: 3027, quantity: 4, type: 'float32', area: 'holding' },
];

/** Registers per tag: the stride between consecutive tags of a block. */
export function registersPerType(type: string): number {
  if (type === 'float64') return 4;
  if (type === 'float32' || type === 'int32') return 2;
  return 1;
}

/** Tags a block yields: the whole part of its quantity. */
export function tagCount(block: RegisterBlock): number {
  return Math.max(0, Math.floor(block.quantity));
}

export function displayAddress(address: number, area: string, oneBased: boolean): string {
  if (!oneBased) return String(address);
  const n = address + 1;
  if (area === 'holding') return String(40000 + n);
  if (area === 'input') return String(30000 + n);
  if (area === 'discrete') return String(10000 + n);
  return String(n);
}

/** "2999-3004 · 3x float32 · holding" */
export function blockRange(block: RegisterBlock, oneBased: boolean): string {
  const last = block.address + block.quantity * registersPerType(block.type) - 1;
  const first = displayAddress(block.address, block.area, oneBased);
  return `${first}-${displayAddress(last, block.area, oneBased)} · ${block.quantity}x ${block.type} · ${block.area}`;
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

/** The polled tag list: every block in order, quantity tags each. */
export function buildTags(blocks: readonly RegisterBlock[]): ModbusTag[] {
  const tags: ModbusTag[] = [];
  for (const block of blocks) {
    const stride = registersPerType(block.type);
    const type = wireType(block.type);
    const n = tagCount(block);
    for (let i = 0; i < n; i++) {
      const address = block.address + i * stride;
      tags.push({ name: tagName(block.name, address), address, register_area: block.area, type, scale: 1 });
    }
  }
  return tags;
}

export interface BlockFields {
  name: string;
  start: string;
  quantity: string;
  type: string;
  area: string;
}

/** The block the editor's fields describe, or null when they describe none. */
export function blockFromFields(fields: BlockFields): RegisterBlock | null {
  const address = parseFieldNumber(fields.start);
  const quantity = parseFieldNumber(fields.quantity);
  if (fields.name === '' || address === null || quantity === null) return null;
  if (quantity < 1 || quantity > MAX_QUANTITY) return null;
  return { name: fields.name, address, quantity, type: fields.type, area: fields.area };
}
