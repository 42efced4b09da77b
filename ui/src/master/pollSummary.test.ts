import { describe, expect, it } from 'vitest';
import { pollSummary } from './pollSummary';

describe('the poll summary', () => {
  it('counts values, the registers they take and the bits, apart', () => {
    const tags = [
      ...Array.from({ length: 6 }, () => ({ type: 'float32', register_area: 'holding' })),
      { type: 'uint64', register_area: 'holding' },
      { type: 'uint16', register_area: 'input' },
      { type: 'bool', register_area: 'coil' },
      { type: 'bool', register_area: 'discrete' },
    ];
    expect(pollSummary(tags, 3)).toBe('10 values (17 registers, 2 bits) from 3 blocks');
    expect(pollSummary([{ type: 'int16', register_area: 'holding' }], 1)).toBe('1 value (1 register) from 1 block');
    expect(pollSummary([], 0)).toBe('0 values (0 registers) from 0 blocks');
  });
});
