import { describe, expect, it } from 'vitest';
import type { ScanResult } from '../wire';
import { foundHosts, hostLabel, scanCsvFileName, scanCsvText, scanResultsOf, SCAN_CSV_HEADER } from './scanResults';

const none = { answer: null, code: null, identity: null, summary: null };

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
    ['an open flag that is not true', [{ ip: '10.0.0.3', port_open: 'yes' }], [{ ip: '10.0.0.3', port_open: false, hostname: null, ...none }]],
    ['a name that is not text', [{ ip: '10.0.0.3', port_open: true, hostname: 5 }], [{ ip: '10.0.0.3', port_open: true, hostname: null, ...none }]],
    [
      'an answer of a kind it does not know and fields of the wrong kind',
      [{ ip: '10.0.0.3', port_open: true, answer: 'maybe', code: '02', identity: 'Acme', summary: 7 }],
      [{ ip: '10.0.0.3', port_open: true, hostname: null, ...none }],
    ],
  ])('reads %s safely', (_, answer, expected) => {
    expect(scanResultsOf(answer)).toEqual(expected);
  });

  it('names a host with an empty name "unknown"', () => {
    expect(hostLabel({ ip: '10.0.0.3', port_open: true, hostname: '', ...none })).toBe('unknown');
  });
});

describe('the scan as CSV', () => {
  const device: ScanResult = {
    ip: '10.0.0.3',
    port_open: true,
    hostname: 'plc1',
    answer: 'registers',
    code: null,
    identity: { vendor: 'Acme, Inc.', product_code: 'PM "100"', revision: '1.2', server_id: null },
    summary: 'Modbus device: Acme, Inc. PM "100", 1.2',
  };
  it('writes the open ports only, quoting what needs it and defusing formulas', () => {
    const gateway: ScanResult = { ip: '10.0.0.4', port_open: true, hostname: '=cmd|calc', answer: 'gateway', code: 11, identity: null, summary: 'gateway: no device at unit 1 (0B)' };
    const closed: ScanResult = { ip: '10.0.0.5', port_open: false, hostname: null, ...none };
    expect(scanCsvText([device, gateway, closed], 502).split('\r\n')).toEqual([
      SCAN_CSV_HEADER,
      '10.0.0.3,502,plc1,registers,,"Acme, Inc.","PM ""100""",1.2,,"Modbus device: Acme, Inc. PM ""100"", 1.2"',
      `10.0.0.4,502,"'=cmd|calc",gateway,0B,,,,,gateway: no device at unit 1 (0B)`,
      '',
    ]);
  });
  it('is named as the other exports', () => {
    expect(scanCsvFileName(Date.UTC(2027, 0, 3, 21, 15, 0))).toBe('modbus-scan-2027-01-03T21-15-00.csv');
  });
});
