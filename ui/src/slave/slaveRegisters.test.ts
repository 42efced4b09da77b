import { describe, expect, it } from 'vitest';
import { changeLines, editValue, keptPage, localWriteMessage, pageHeader, pageView, registerWords } from './slaveRegisters';

describe('change lines between two reads', () => {
  it('names every changed register with its old and new value and four hex digits', () => {
    const before = [0, 0, 0, 0, 0, 0, 7, 65535];
    const after = [0, 0, 0, 0, 0, 1234, 7, 10];
    expect(changeLines(before, after)).toEqual([
      'Reg 5 changed: 0 -> 1234 (0x04D2)',
      'Reg 7 changed: 65535 -> 10 (0x000A)',
    ]);
  });

  it('leaves out the spans a playing simulation writes, and only those', () => {
    const before = [0, 0, 0, 0, 0, 0, 0, 0];
    const after = [1, 1, 1, 1, 1, 1, 1, 1];
    const lines = changeLines(before, after, [
      { first: 1, end: 3 },
      { first: 5, end: 7 },
    ]);
    expect(lines.map((l) => l.split(' ')[1])).toEqual(['0', '3', '4', '7']);
  });

  it.each([
    ['nothing changed', [1, 2, 3], [1, 2, 3]],
    ['the first read (no snapshot yet)', [], [0, 5]],
    ['a table of another size', [0, 0], [0, 9, 9]],
    ['a stopped table read against a running one', [4, 4], []],
  ])('logs nothing when %s', (_, before, after) => {
    expect(changeLines(before, after)).toEqual([]);
  });
});

describe('reading a register read result', () => {
  it.each([
    [[1, 2], [1, 2]],
    [[], []],
    [null, null],
    [{ 0: 1 }, null],
    [[1, '2'], null],
  ])('%j reads as %j', (result, words) => {
    expect(registerWords(result)).toEqual(words);
  });
});

describe('pages of 50 registers', () => {
  it.each([
    // page, total -> header, shown page (1-based) / pages
    [0, 100, 'Registers 0-49 of 100', '1/2'],
    [1, 100, 'Registers 50-99 of 100', '2/2'],
    [0, 50, 'Registers 0-49 of 50', '1/1'],
    [1, 51, 'Registers 50-50 of 51', '2/2'],
    [0, 1, 'Registers 0-0 of 1', '1/1'],
    [2, 120, 'Registers 100-119 of 120', '3/3'],
    // A page past the end shows the last page.
    [5, 120, 'Registers 100-119 of 120', '3/3'],
  ])('page %i of %i registers: %s, %s', (page, total, header, position) => {
    const v = pageView(page, total);
    expect(pageHeader(v, total)).toBe(header);
    expect(`${v.page + 1}/${v.pages}`).toBe(position);
    expect(v.end - v.first).toBe(Math.min(50, total - v.first));
  });

  it.each([
    ['a restart with fewer registers moves to the last existing page', 3, 120, 2],
    ['a restart with one page shows the first', 3, 30, 0],
    ['a page that still exists stays', 1, 120, 1],
    // A stop empties the table; the page is kept for the next start.
    ['an empty table keeps the page', 3, 0, 3],
  ])('%s', (_, page, total, kept) => {
    expect(keptPage(page, total)).toBe(kept);
  });
});

describe('what a Decimal field writes', () => {
  it.each([
    ['0', 0],
    ['65535', 65535],
    [' 1234 ', 1234],
    ['007', 7],
    // A fraction passes; the back end refuses it with its own error.
    ['12.5', 12.5],
    ['1e3', 1000],
    ['65536', null],
    ['70000', null],
    ['-1', null],
    ['', null],
    ['  ', null],
    ['-', null],
    ['0x10', null],
    ['12a', null],
  ])('%j writes %j', (text, value) => {
    expect(editValue(text)).toBe(value);
  });

  it('typing digit by digit writes each prefix that is a register value', () => {
    const typed = (digits: string) =>
      [...digits].map((_, i) => editValue(digits.slice(0, i + 1))).filter((v) => v !== null);
    expect(typed('70000')).toEqual([7, 70, 700, 7000]);
    expect(typed('65535')).toEqual([6, 65, 655, 6553, 65535]);
  });
});

describe('the local write line of each table', () => {
  it.each([
    ['holding', 2, 4660, 'Local write reg 2 = 4660 (0x1234)'],
    ['input', 7, 10, 'Local write input register 7 = 10 (0x000A)'],
    ['coil', 3, 1, 'Local write coil 3 = ON'],
    ['discrete', 0, 0, 'Local write discrete input 0 = OFF'],
  ] as const)('%s %d = %d', (area, address, value, line) => {
    expect(localWriteMessage(address, value, area)).toBe(line);
  });

  it('heads each table with its own word', () => {
    const view = pageView(1, 120);
    expect(pageHeader(view, 120, 'coil')).toBe('Coils 50-99 of 120');
    expect(pageHeader(view, 120, 'input')).toBe('Input registers 50-99 of 120');
  });
});
