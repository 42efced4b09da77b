// A simulator template as register map rows: its gauges are float32 and its counters
// uint64, one after the other from its base address, high word first.
import type { SimDeviceProfile } from '../wire';
import type { MapRow } from './registerMapCsv';

export function templateRows(profile: SimDeviceProfile): MapRow[] {
  let offset = profile.base_address;
  return profile.registers.map((def, i) => {
    const row: MapRow = {
      line: i + 1,
      name: def.name,
      offset,
      area: 'holding',
      type: def.is_counter ? 'uint64' : 'float32',
      order: 'big',
      scale: 1,
      unit: def.unit,
      description: def.description,
      read: `${def.name} → holding offset ${offset}`,
    };
    offset += def.is_counter ? 4 : 2;
    return row;
  });
}

export const templateLabel = (t: SimDeviceProfile) => `${t.manufacturer} ${t.model}`.trim();
