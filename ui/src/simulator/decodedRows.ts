// The decoded register table: the slave's registers read back through the loaded
// template's layout (counter: u64 in 4 words, high word first; gauge: float32 in 2
// words, high word first).

import { hex4 } from '../shared/format';
import { formatCounterValue, formatGaugeValue, withUnit } from './liveValues';
import type { DecodedRegisterRow } from '../shared/records';
import { registerSpan, templateRegisterCount } from './deviceTemplates';
import type { SimDeviceProfile } from '../wire';

export const COUNTER_TYPE_TEXT = 'u64 BE';
export const GAUGE_TYPE_TEXT = 'f32 BE';

/** A register word; a missing or malformed entry reads as 0. */
function wordAt(registers: readonly number[], index: number): number {
  const w = registers[index];
  return typeof w === 'number' && Number.isFinite(w) ? w & 0xffff : 0;
}

export function wordsToUint64(words: readonly number[]): bigint {
  return words.reduce((acc, w) => (acc << 16n) | BigInt(w & 0xffff), 0n);
}

export function wordsToFloat32(high: number, low: number): number {
  const view = new DataView(new ArrayBuffer(4));
  view.setUint16(0, high & 0xffff);
  view.setUint16(2, low & 0xffff);
  return view.getFloat32(0);
}

/**
 * One row per definition. `registers` is the slave's table from address 0, so a
 * definition's words sit at base_address + offset; words past its end read as 0.
 */
export function buildDecodedRows(profile: SimDeviceProfile, registers: readonly number[]): DecodedRegisterRow[] {
  const rows: DecodedRegisterRow[] = [];
  let address = profile.base_address;
  for (const def of profile.registers) {
    const count = registerSpan(def);
    const words = Array.from({ length: count }, (_, i) => wordAt(registers, address + i));
    const decoded = def.is_counter
      ? formatCounterValue(wordsToUint64(words))
      : formatGaugeValue(wordsToFloat32(words[0]!, words[1]!), def.drift);
    rows.push({
      address,
      count,
      name: def.name,
      unit: def.unit,
      raw: words.map(hex4).join(' '),
      decimals: words,
      decimalsText: words.join(', '),
      type: def.is_counter ? COUNTER_TYPE_TEXT : GAUGE_TYPE_TEXT,
      decoded: withUnit(decoded, def.unit),
    });
    address += count;
  }
  return rows;
}

/** The table's header line: first and last address of the template's span. */
export function profileRangeText(profile: SimDeviceProfile): string {
  const count = templateRegisterCount(profile);
  return `Profile range: ${profile.base_address}-${profile.base_address + count - 1} (${count} regs)`;
}
