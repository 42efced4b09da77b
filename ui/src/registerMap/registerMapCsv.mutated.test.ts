// Register maps as a careless export or a wrong file might have them: thousands of
// mutations of a few vendor-like maps. The reader never throws and never takes long; what
// it reads is in range, every line is read or refused once, and the blocks it makes
// write out as a map that reads back to the same rows.
import { describe, expect, it } from 'vitest';
import { BLOCK_AREAS } from '../blocks/blocks';
import { mutateText, seededRandom } from '../shared/testing/mutatedInputs';
import { blocksOfMap, MAX_MAP_ROWS, readRegisterMap, registerMapToCsv, type MapRow } from './registerMapCsv';

const SEEDS = [
  '\uFEFFName;Address;Data Type;Byte Order;Gain;Unit;Description\r\n"Pac; total";430770;FLOAT32;ABCD;1;W;"AC power, all phases"\r\nUac L1;430772;float;CDAB;0,1;V;\r\n',
  'Register,Tag,Type,Multiplier,Units\n43000,Voltage L1,float32,1,V\n43002,Voltage L2,float32,1,V\n30001,Frequency,UINT16,0.01,Hz\n',
  'Signal\tModbus Address\tArea\tDataType\tComment\nPump run\tFC01 1\tcoil\tBOOL\tMotor contactor\nLevel\tFC04 10\tIR\tINT\t\n',
  'offset,name,type,unit,description\n30769,Pac,float32,W,"AC power, total"\n65532,E,uint64,Wh,\n65535,Last,uint16,,\n',
  'name,address,type,word_order,scale,unit,description\nA,400001,int32,little_swapped,-2.5,A,"say ""hi"""\nB,100001,bool,,,,\n',
];
const TYPES = ['uint16', 'int16', 'uint32', 'int32', 'float32', 'uint64', 'int64', 'float64', 'bool'];
const RUNS = 8000;

const sameRow = (r: MapRow) => [r.name, r.offset, r.area, r.type, r.order, r.scale, r.unit, r.description];

function checkRead(text: string) {
  const read = readRegisterMap(text);
  if (read.error !== undefined) {
    expect(read.error).not.toBe('');
    expect(read.rows).toEqual([]);
    return;
  }
  expect(read.rows.length).toBeLessThanOrEqual(MAX_MAP_ROWS);
  const lines = [...read.rows.map((r) => r.line), ...read.refused.map((r) => r.line)];
  expect(new Set(lines).size).toBe(lines.length);
  for (const r of read.refused) expect(r.reason).not.toBe('');
  for (const row of read.rows) {
    expect(row.name).not.toBe('');
    expect(BLOCK_AREAS).toContain(row.area);
    expect(TYPES).toContain(row.type);
    expect(Number.isInteger(row.offset) && row.offset >= 0 && row.offset <= 65535).toBe(true);
    expect(Number.isFinite(row.scale) && row.scale !== 0).toBe(true);
  }
  const blocks = blocksOfMap(read.rows);
  expect(blocks.reduce((n, b) => n + b.quantity, 0)).toBe(read.rows.length);
  for (const mode of ['prefix', 'one-based'] as const) {
    const again = readRegisterMap(registerMapToCsv(blocks, mode), mode);
    expect(again.refused).toEqual([]);
    expect(again.rows.map(sameRow)).toEqual(read.rows.map(sameRow));
  }
}

describe('register map CSV under mutated input', () => {
  it(`reads ${RUNS} mutated maps without throwing, each within bounds and in little time`, () => {
    const random = seededRandom(0x51ed);
    let slowest = 0;
    const started = performance.now();
    for (let i = 0; i < RUNS; i++) {
      let text = SEEDS[i % SEEDS.length]!;
      for (let round = 1 + (i % 3); round > 0; round--) text = mutateText(random, text, SEEDS);
      const t0 = performance.now();
      try {
        checkRead(text);
      } catch (e) {
        throw new Error(`input ${i} ${JSON.stringify(text)}: ${(e as Error).message}`);
      }
      slowest = Math.max(slowest, performance.now() - t0);
    }
    expect(slowest).toBeLessThan(250);
    expect(performance.now() - started).toBeLessThan(20_000);
  });

  // Found by the run above: the spelling tables are plain objects, and their prototype's
  // names looked like spellings ("constructor" read as a word order, "__proto__" as an area).
  it.each([
    ['a type', 'type', 'T,40001,constructor,,'],
    ['a word order', 'word order', 'T,40001,uint16,constructor,'],
    ['an area', 'area', 'T,1,uint16,,__proto__'],
    ['an area', 'area', 'T,1,uint16,,constructor'],
  ])('refuses %s named after an object member', (_, column, line) => {
    const read = readRegisterMap(`name,address,type,order,area\n${line}\n`);
    expect(read.rows).toEqual([]);
    expect(read.refused[0]?.reason).toContain(column);
  });

  it('reads a map of many rows and a line of many separators in linear time', () => {
    const header = 'name,address,type\n';
    const rows = Array.from({ length: MAX_MAP_ROWS + 10 }, (_, i) => `T${i},${i},uint16`).join('\n');
    const t0 = performance.now();
    const read = readRegisterMap(header + rows);
    expect(read.rows.length).toBe(MAX_MAP_ROWS);
    expect(read.refused.at(-1)?.reason).toMatch(/more than 5000 rows/);
    checkRead(header + 'a,1,' + ','.repeat(200_000) + '\n' + '"'.repeat(100_001));
    expect(performance.now() - t0).toBeLessThan(5_000);
  });
});
