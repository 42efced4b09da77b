import { describe, expect, it } from 'vitest';
import { buildTags, type RegisterBlock } from '../blocks/blocks';
import { blocksOfMap, readRegisterMap, registerMapToCsv } from './registerMapCsv';

// Files as vendors' tools and spreadsheets write them.
const VENDOR_FILES: [string, string, [string, number, string, string, string, number, string][]][] = [
  [
    'an inverter map from a spreadsheet: semicolons, BOM, CRLF, quoted names, six-digit addresses, a comma as decimal mark',
    '\uFEFFName;Address;Data Type;Byte Order;Gain;Unit;Description\r\n"Pac; total";430770;FLOAT32;ABCD;1;W;"AC power, all phases"\r\nUac L1;430772;float;CDAB;0,1;V;\r\n\r\n',
    [
      ['Pac; total', 30769, 'holding', 'float32', 'big', 1, 'W'],
      ['Uac L1', 30771, 'holding', 'float32', 'little', 0.1, 'V'],
    ],
  ],
  [
    'a meter map with five-digit 4xxxx and 3xxxx registers and multipliers',
    'Register,Tag,Type,Multiplier,Units\n43000,Voltage L1,float32,1,V\n43002,Voltage L2,float32,1,V\n30001,Frequency,UINT16,0.01,Hz\n',
    [
      ['Voltage L1', 2999, 'holding', 'float32', 'session', 1, 'V'],
      ['Voltage L2', 3001, 'holding', 'float32', 'session', 1, 'V'],
      ['Frequency', 0, 'input', 'uint16', 'session', 0.01, 'Hz'],
    ],
  ],
  [
    'a PLC export: tabs, FC-named 1-based addresses, an area column',
    'Signal\tModbus Address\tArea\tDataType\tComment\nPump run\tFC01 1\tcoil\tBOOL\tMotor contactor\nLevel\tFC04 10\tIR\tINT\t\n',
    [
      ['Pump run', 0, 'coil', 'bool', 'session', 1, ''],
      ['Level', 9, 'input', 'int16', 'session', 1, ''],
    ],
  ],
  [
    'quorvik-sim --list --map --csv: an offset column, whatever its digits look like',
    'offset,name,type,unit,description\n30769,Pac,float32,W,"AC power, total"\n40001,E,uint64,Wh,\n',
    [
      ['Pac', 30769, 'holding', 'float32', 'session', 1, 'W'],
      ['E', 40001, 'holding', 'uint64', 'session', 1, 'Wh'],
    ],
  ],
  [
    'offsets from 0, in hex and decimal, with no type column',
    'name,offset,unit\nSetpoint,0x0010,°C\nMode,17,\n',
    [
      ['Setpoint', 16, 'holding', 'uint16', 'session', 1, '°C'],
      ['Mode', 17, 'holding', 'uint16', 'session', 1, ''],
    ],
  ],
];

describe('register maps from vendor-style files', () => {
  it.each(VENDOR_FILES)('%s', (_, file, want) => {
    const read = readRegisterMap(file);
    expect(read.refused).toEqual([]);
    expect(read.rows.map((r) => [r.name, r.offset, r.area, r.type, r.order, r.scale, r.unit])).toEqual(want);
  });

  it('says how each address was read and keeps descriptions whole', () => {
    const read = readRegisterMap(VENDOR_FILES[0]![1]);
    expect(read.rows[0]).toMatchObject({ line: 2, read: '430770 → holding offset 30769', description: 'AC power, all phases' });
    expect(read.plain).toBe('prefix');
  });

  it('refuses bad rows by line and reason and reads the others', () => {
    const read = readRegisterMap(
      'Name;Address;Type;Word order;Scale\nGood;40001;uint16;;\n;40002;uint16;;\nT;40003;quad;;\nU;530770;uint16;;\nV;40004;uint16;sideways;\nW;40005;uint16;;0\nX;465536;float32;;\n',
    );
    expect(read.rows.map((r) => r.name)).toEqual(['Good']);
    expect(read.refused).toEqual([
      { line: 3, reason: 'no name' },
      { line: 4, reason: 'type "quad" is none of uint16, int16, uint32, int32, float32, uint64, int64, float64, bool' },
      { line: 5, reason: '"530770" starts with 5: area prefixes are 0 coil, 1 discrete, 3 input, 4 holding' },
      { line: 6, reason: 'word order "sideways" is none of AB CD, CD AB, BA DC, DC BA' },
      { line: 7, reason: 'scale "0" is no number other than 0' },
      { line: 8, reason: 'a float32 at offset 65535 runs past offset 65535' },
    ]);
  });

  it('reads plain numbers as asked when the guess is wrong, and refuses a file without the columns it needs', () => {
    expect(readRegisterMap('name,address\nA,30770\n', 'one-based').rows[0]).toMatchObject({ offset: 30769, area: 'holding' });
    expect(readRegisterMap('name,address\nA,30770\n').rows[0]).toMatchObject({ offset: 769, area: 'input' });
    expect(readRegisterMap('Tag;Value\nA;1\n').error).toBe('line 1 names no address column (a header row such as "Name;Address;Data Type;Unit")');
    expect(readRegisterMap('').error).toBe('the file is empty');
  });
});

describe('blocks of a map', () => {
  it('joins rows that follow each other on the wire, with their names, units and descriptions', () => {
    const rows = readRegisterMap(
      'name,address,type,scale,unit,description\nU1,43000,float32,1,V,Phase 1\nU2,43002,float32,1,V,\nI1,43004,float32,1,A,\nF,43010,float32,1,Hz,\nE,43012,uint32,0.1,kWh,\n',
    ).rows;
    const blocks = blocksOfMap(rows);
    expect(blocks.map((b) => [b.name, b.address, b.quantity, b.type, b.scale])).toEqual([
      ['U1', 2999, 3, 'float32', undefined],
      ['F', 3009, 1, 'float32', undefined],
      ['E', 3011, 1, 'uint32', 0.1],
    ]);
    expect(blocks[0]!.labels).toEqual([{ name: 'U1', unit: 'V', description: 'Phase 1' }, { name: 'U2', unit: 'V' }, { name: 'I1', unit: 'A' }]);
    expect(buildTags(blocks).map((t) => [t.name, t.scale])).toEqual([['U1', 1], ['U2', 1], ['I1', 1], ['F', 1], ['E', 0.1]]);
  });

  it('writes a map that reads back as the same blocks, in every convention', () => {
    const blocks: RegisterBlock[] = [
      { name: 'Pac, total', address: 30769, quantity: 2, type: 'float32', area: 'holding', wordOrder: 'little', labels: [{ name: 'Pac, total', unit: 'W', description: 'say "hi"' }, { name: 'Qac' }] },
      { name: 'Run', address: 0, quantity: 1, type: 'bool', area: 'coil', labels: [{ name: 'Run' }] },
      { name: 'F', address: 9, quantity: 1, type: 'uint16', area: 'input', scale: 0.01, labels: [{ name: 'F', unit: 'Hz' }] },
    ];
    for (const mode of ['offset', 'one-based', 'prefix'] as const) {
      const read = readRegisterMap(registerMapToCsv(blocks, mode));
      expect(read.refused).toEqual([]);
      expect(blocksOfMap(read.rows)).toEqual(blocks);
    }
  });
});
