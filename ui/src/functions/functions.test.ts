import { describe, expect, it } from 'vitest';
import { scriptedBackEnd } from '../shared/testing/scriptedBackEnd';
import { createAppStore } from '../shell/appState';
import { createFunctions } from './actions';
import { decodeAnswer, identityLines, parseWords } from './functions';

describe('device information', () => {
  it('names the standard objects, numbers the device’s own, in id order, and skips what is no object', () => {
    const lines = identityLines({ conformity: 0x83, objects: { '128': 'Line 2', '4': 'Panel meter', '0': 'Acme', x: 'junk' } });
    expect(lines.map((l) => `${l.name}=${l.value}`)).toEqual(['Vendor=Acme', 'Product name=Panel meter', 'Object 128 (0x80)=Line 2']);
    expect(identityLines('nonsense')).toEqual([]);
  });

  it('reads the chosen group and keeps the error of a failed read in the user’s words', async () => {
    let fail = false;
    const { invoke, calls } = scriptedBackEnd({
      read_device_identification: () => {
        if (fail) throw 'Exception 01 Illegal Function: FC43, unit 1';
        return { conformity: 0x82, objects: { '0': 'Acme', '1': 'PM-9', '2': '2.1' } };
      },
    });
    const store = createAppStore(null, 1024);
    const functions = createFunctions(store, invoke);
    await functions.readIdentity(1);
    expect(store.get().functions.identity.lines?.map((l) => l.name)).toEqual(['Vendor', 'Product code', 'Revision']);
    fail = true;
    await functions.readIdentity(3);
    expect(calls).toEqual([
      ['read_device_identification', { code: 1 }],
      ['read_device_identification', { code: 3 }],
    ]);
    expect(store.get().functions.identity).toMatchObject({ lines: null, busy: false, error: 'Exception 01 Illegal Function: FC43, unit 1' });
  });
});

describe('raw console', () => {
  it.each<[string, string, string]>([
    ['registers', '03 04 00 0A FF FF', '2 registers: 10, 65535'],
    ['read/write registers', '17 02 12 34', '1 register: 4660'],
    ['bits', '01 01 05', 'bits 10100000 (in the order asked, padded to whole bytes)'],
    ['a write echo', '10 00 05 00 02', 'confirmed at 5'],
    ['the exception status', '07 6D', 'exception status 0x6D'],
    ['a server id report', '11 05 41 63 6D 65 FF', 'server id report: Acme'],
    ['an unknown function', '41 01 02', ''],
  ])('decodes %s', (_, pdu, meaning) => {
    expect(decodeAnswer({ pdu, function: parseInt(pdu.slice(0, 2), 16) })).toBe(meaning);
  });

  it('keeps each exchange newest first: answers, exceptions as answers, and refusals', async () => {
    const { invoke } = scriptedBackEnd({
      raw_pdu: (args) => {
        if (args.pdu === '03 0') throw 'Not sent: The last byte has one hex digit; write two';
        if (args.pdu === '41') return { pdu: 'C1 01', function: 0x41, exception: 'Exception 01 Illegal Function' };
        return { pdu: '03 02 00 07', function: 3 };
      },
    });
    const store = createAppStore(null, 1024);
    const functions = createFunctions(store, invoke);
    await functions.sendRaw('03 00 00 00 01 ');
    await functions.sendRaw('41');
    await functions.sendRaw('03 0');
    expect(store.get().functions.console.entries).toEqual([
      { sent: '03 0', answer: null, meaning: 'Not sent: The last byte has one hex digit; write two', failed: true },
      { sent: '41', answer: 'C1 01', meaning: 'Exception 01 Illegal Function', failed: true },
      { sent: '03 00 00 00 01', answer: '03 02 00 07', meaning: '1 register: 7', failed: false },
    ]);
  });
});

describe('register functions', () => {
  it('sends a mask write and a read/write, and refuses values that are no register values before sending', async () => {
    const { invoke, calls } = scriptedBackEnd({
      mask_write_register: () => ({ confirmed: true }),
      read_write_registers: () => ({ values: [900, 7] }),
    });
    const store = createAppStore(null, 1024);
    const functions = createFunctions(store, invoke);
    await functions.maskWrite(4, 0xf2, 0x25);
    expect(store.get().functions.registers.result).toBe('Register 4 masked: AND 0xF2, OR 0x25');
    await functions.readWrite(9, 2, 10, '7, 0x8');
    expect(store.get().functions.registers.result).toBe('Wrote 2 at 10; read at 9: 900, 7');
    await functions.readWrite(9, 2, 10, '7, 70000');
    expect(store.get().functions.registers).toMatchObject({ result: null, error: '"70000" is not a register value (0-65535)' });
    expect(calls).toEqual([
      ['mask_write_register', { address: 4, and_mask: 0xf2, or_mask: 0x25 }],
      ['read_write_registers', { read_address: 9, read_count: 2, write_address: 10, values: [7, 8] }],
    ]);
    expect(parseWords('')).toBe('Type at least one value');
  });

  it('sends what the form holds, and names a field that is no number without sending', async () => {
    const { invoke, calls } = scriptedBackEnd({ read_write_registers: () => ({ values: [1] }) });
    const store = createAppStore(null, 1024);
    const functions = createFunctions(store, invoke);
    functions.edit({ maskAddress: 'four' });
    await functions.maskWriteForm();
    expect(store.get().functions.registers.error).toBe('The address and both masks are numbers 0-65535 (or 0x0000-0xFFFF)');
    functions.edit({ readAddress: '0x10', readCount: '1', writeAddress: '65535', values: '5' });
    await functions.readWriteForm();
    expect(calls).toEqual([['read_write_registers', { read_address: 16, read_count: 1, write_address: 65535, values: [5] }]]);
    expect(store.get().functions.form.maskAddress).toBe('four');
  });
});
