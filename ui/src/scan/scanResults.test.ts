import { describe, expect, it } from 'vitest';
import { foundHosts, hostLabel, scanResultsOf } from './scanResults';

describe('scan answers', () => {
  it('keeps the records in order and shows only open ports', () => {
    const results = scanResultsOf([
      { ip: '10.0.0.3', port_open: true, hostname: 'plc1' },
      { ip: '10.0.0.20', port_open: true, hostname: null },
      { ip: '10.0.0.1', port_open: false, hostname: 'router' },
    ]);
    expect(foundHosts(results).map((r) => [r.ip, hostLabel(r)])).toEqual([
      ['10.0.0.3', 'plc1'],
      ['10.0.0.20', 'unknown'],
    ]);
  });

  it.each([
    ['not a list', { ip: '10.0.0.3' }, []],
    ['an entry without a text address', [null, 7, { port_open: true }, { ip: 3, port_open: true }], []],
    ['an open flag that is not true', [{ ip: '10.0.0.3', port_open: 'yes' }], [{ ip: '10.0.0.3', port_open: false, hostname: null }]],
    ['a name that is not text', [{ ip: '10.0.0.3', port_open: true, hostname: 5 }], [{ ip: '10.0.0.3', port_open: true, hostname: null }]],
  ])('reads %s safely', (_, answer, expected) => {
    expect(scanResultsOf(answer)).toEqual(expected);
  });

  it('names a host with an empty name "unknown"', () => {
    expect(hostLabel({ ip: '10.0.0.3', port_open: true, hostname: '' })).toBe('unknown');
  });
});
