import { describe, expect, it } from 'vitest';
import { buildTags } from '../blocks/blocks';
import { createAppStore } from '../shell/appState';
import { BUILT_IN_TEMPLATES } from '../simulator/builtInTemplates';
import { registerSpan } from '../simulator/deviceTemplates';
import { openMapImport, previewOf, takeMap } from './actions';
import { blocksOfMap } from './registerMapCsv';
import { templateRows } from './templateMap';

describe('a template as blocks', () => {
  it.each(BUILT_IN_TEMPLATES.map((t) => [t.id, t] as const))('%s: every quantity a tag at its registers, with its name and unit', (_, t) => {
    const tags = buildTags(blocksOfMap(templateRows(t)));
    let offset = t.base_address;
    expect(tags.map((tag) => [tag.name, tag.address, tag.type, tag.endianness])).toEqual(
      t.registers.map((def) => {
        const at = offset;
        offset += registerSpan(def);
        return [def.name, at, def.is_counter ? 'uint64' : 'float32', 'big'];
      }),
    );
  });

  it('the power meter: gauges in one run of float32, counters in one of uint64, then its setpoints; units kept', () => {
    const blocks = blocksOfMap(templateRows(BUILT_IN_TEMPLATES.find((t) => t.id === 'pm5560')!));
    expect(blocks[0]).toMatchObject({ address: 2999, type: 'float32', wordOrder: 'big' });
    expect(blocks[0]!.labels![0]).toEqual({ name: 'Voltage_L1N', unit: 'V', description: 'L1-N voltage' });
    expect(blocks.map((b) => b.type)).toEqual(['float32', 'uint64', 'float32']);
    expect(blocks.at(-1)!.labels!.map((l) => l.name)).toEqual(['CT_Ratio', 'Energy_Reset']);
  });
});

describe('taking a map', () => {
  const csv = 'Name;Register;Data Type;Unit\nU1;43000;float32;V\nU2;43002;float32;V\nbad;43004;quad;\n';
  it('adds the rows read after the blocks there, or replaces them, and says what was refused', () => {
    const store = createAppStore(null, 1024);
    const before = store.get().blocks.length;
    openMapImport(store, { source: 'meter.csv', text: csv });
    expect(previewOf(store.get().mapImport!).refused).toHaveLength(1);
    takeMap(store, 'add');
    const s = store.get();
    expect([s.blocks.length, s.selectedBlock, s.mapImport]).toEqual([before + 1, before, null]);
    expect(buildTags(s.blocks.slice(-1)).map((t) => t.name)).toEqual(['U1', 'U2']);
    expect(s.log.entries().at(-1)!.message).toBe('Added 1 block (2 tags) from meter.csv; 1 row refused');
    openMapImport(store, { source: 'meter.csv', text: csv });
    takeMap(store, 'replace');
    expect(store.get().blocks).toHaveLength(1);
  });
});
