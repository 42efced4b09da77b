import { describe, expect, it } from 'vitest';
import { functionText, wordsLine, wordsOfValue, writeFunctions } from './writePlan';

describe('the words a write sends', () => {
  // Expected words checked against the back end's value codec rules (big = ABCD).
  it.each([
    ['222.1', 'float32', 'big', ['0x435E', '0x199A']],
    ['222.1', 'float32', 'little', ['0x199A', '0x435E']],
    ['222.1', 'float32', 'swapped', ['0x5E43', '0x9A19']],
    ['-1', 'int16', 'big', ['0xFFFF']],
    ['70000', 'uint16', 'big', ['0xFFFF']], // saturates as the back end does
    ['12.9', 'int32', 'big', ['0x0000', '0x000C']], // truncates toward zero
    ['9007199254740993', 'uint64', 'big', ['0x0020', '0x0000', '0x0000', '0x0001']], // every digit kept
    ['0x10', 'uint16', 'big', ['0x0010']],
  ] as const)('%s as %s in %s order', (text, type, order, words) => {
    expect(wordsLine(wordsOfValue(text, type, order)!).split(' ')).toEqual(words);
  });

  it('reads coils as on or off and refuses what is not a number', () => {
    expect(wordsOfValue('true', 'bool', 'big', 'coil')).toEqual([0xff00]);
    expect(wordsOfValue('0', 'bool', 'big', 'coil')).toEqual([0]);
    expect(wordsOfValue('abc', 'float32', 'big')).toBeNull();
    expect(wordsOfValue('', 'uint16', 'big')).toBeNull();
  });
});

describe('the functions offered', () => {
  it('offers 16 then 06 for one register, 16 alone for wider values, 05 and 15 for coils, none for read-only areas', () => {
    expect(writeFunctions('holding', 'uint16')).toEqual([16, 6]);
    expect(writeFunctions('holding', 'float32')).toEqual([16]);
    expect(writeFunctions('coil', 'bool')).toEqual([5, 15]);
    expect(writeFunctions('input', 'uint16')).toEqual([]);
    expect(functionText(6)).toBe('06 Write Single Register');
  });
});
