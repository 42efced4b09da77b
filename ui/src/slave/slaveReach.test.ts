import { describe, expect, it } from 'vitest';
import { allowedMasterList, allowedMastersError, bindChoices, isIpAddress, isLoopbackAddress } from './slaveReach';

describe('addresses the slave takes', () => {
  it.each([
    ['127.0.0.1', true],
    ['192.168.1.10', true],
    ['0.0.0.0', true],
    ['255.255.255.255', true],
    ['::1', true],
    ['::', true],
    ['fe80::1', true],
    ['2001:db8::8a2e:370:7334', true],
    ['1:2:3:4:5:6:7:8', true],
    ['1::2:3:4:5:6:7', true],
    ['::ffff:192.0.2.1', true],
    ['256.1.1.1', false],
    ['1.2.3', false],
    ['1.2.3.4.5', false],
    ['01.2.3.4', false],
    ['plc-1', false],
    ['localhost', false],
    ['10.0.0.0/8', false],
    ['1:2:3:4:5:6:7:8:9', false],
    ['1:2:3:4:5:6:7', false],
    ['1::2::3', false],
    [':::1', false],
    [':1', false],
    ['12345::1', false],
    ['::ffff:300.0.0.1', false],
    ['[::1]', false],
    ['', false],
  ])('%s: %s', (text, ok) => {
    expect(isIpAddress(text)).toBe(ok);
  });

  it('knows loopback addresses', () => {
    expect(['127.0.0.1', '127.0.0.2', '::1'].map(isLoopbackAddress)).toEqual([true, true, true]);
    expect(['0.0.0.0', '192.168.1.20', '::', '1270.0.0.1'].map(isLoopbackAddress)).toEqual([false, false, false, false]);
  });
});

describe('the "Allowed masters" field', () => {
  it('reads comma-separated entries, blanks and empty entries ignored', () => {
    expect(allowedMasterList('')).toEqual([]);
    expect(allowedMasterList(' 10.0.0.5 ,::1,, ')).toEqual(['10.0.0.5', '::1']);
  });

  it.each([
    ['', null],
    ['  ', null],
    ['10.0.0.5, 10.0.0.6', null],
    ['10.0.0.5, plc-1, x', '"plc-1" is not an IP address (e.g. 192.168.1.10)'],
    ['10.0.0.5 10.0.0.6', '"10.0.0.5 10.0.0.6" is not an IP address (e.g. 192.168.1.10)'],
  ])('%j: %s', (text, error) => {
    expect(allowedMastersError(text)).toBe(error);
  });
});

describe('where the slave may listen', () => {
  const lo = { address: '127.0.0.1', interface: 'lo', loopback: true };
  const eth = { address: '192.168.1.20', interface: 'eth0', loopback: false };
  const v6 = { address: '::1', interface: 'lo', loopback: true };

  it("offers all interfaces, this machine only, then the machine's other addresses", () => {
    expect(bindChoices([lo, eth, v6], '0.0.0.0')).toEqual([
      { value: '0.0.0.0', label: 'All interfaces (0.0.0.0)' },
      { value: '127.0.0.1', label: 'This machine only (127.0.0.1)' },
      { value: '192.168.1.20', label: '192.168.1.20 (eth0)' },
      { value: '::1', label: '::1 (lo)' },
    ]);
  });

  it('keeps an address the machine does not have (a workspace from elsewhere) shown', () => {
    expect(bindChoices([], '10.9.9.9').at(-1)).toEqual({ value: '10.9.9.9', label: '10.9.9.9 (not on this machine)' });
    expect(bindChoices([eth], '192.168.1.20')).toHaveLength(3);
  });
});
