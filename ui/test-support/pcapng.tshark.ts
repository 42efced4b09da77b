// Captures of the fixture's sessions, written by the page's writer and read by tshark:
// every frame must decode as Modbus/TCP with its transaction id and function code.
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { RTU_EXPECTED, RTU_ROWS, TCP_EXPECTED, TCP_ROWS, type ExpectedFrame } from '../src/log/testing/captureFixture';
import { DECRYPTED_TLS, DECRYPTED_TLS_INTERFACE, trafficCapture } from '../src/log/trafficExport';
import { trafficRow } from '../src/log/trafficRows';

const dir = mkdtempSync(join(tmpdir(), 'quorvik-pcapng-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

function tshark(file: string, fields: string[]): string[][] {
  const args = ['-r', file, '-T', 'fields', ...fields.flatMap((f) => ['-e', f]), '-E', 'separator=/t'];
  const out = execFileSync('tshark', args, { encoding: 'utf8', timeout: 30_000, stdio: ['ignore', 'pipe', 'pipe'] });
  return out
    .trim()
    .split('\n')
    .filter((l) => l !== '')
    .map((l) => l.split('\t'));
}

describe('captures read by tshark', () => {
  it.each<[string, unknown[], string, ExpectedFrame[]]>([
    ['a TCP session', TCP_ROWS, '127.0.0.1', TCP_EXPECTED],
    ['a TCP session with a device off this host', TCP_ROWS, '192.168.1.20', TCP_EXPECTED],
    ['a serial session, in TCP form', RTU_ROWS, '', RTU_EXPECTED],
  ])('%s decodes frame by frame as Modbus/TCP', (name, entries, host, expected) => {
    const file = join(dir, `${name.replaceAll(/\W+/g, '-')}.pcapng`);
    writeFileSync(file, trafficCapture(entries.map((e) => trafficRow(e)!), host));
    const fields = tshark(file, ['frame.protocols', 'mbtcp.trans_id', 'modbus.func_code', 'modbus.exception_code', 'tcp.srcport', 'tcp.dstport']);
    expect(fields).toHaveLength(expected.length);
    fields.forEach(([protocols, transaction, fc, exception, src, dst], i) => {
      expect(protocols).toMatch(/^raw:ip:tcp:mbtcp:modbus$/);
      const e = expected[i]!;
      expect([Number(transaction), Number(fc), exception ? Number(exception) : undefined]).toEqual([e.transactionId, e.functionCode, e.exceptionCode]);
      expect([src, dst]).toContain('502');
    });
    // Nothing the dissectors call malformed or out of order.
    expect(tshark(file, ['_ws.malformed', '_ws.expert.severity']).flat().filter((x) => x !== '')).toEqual([]);
  });

  it('a Modbus/TCP Security session decodes as Modbus/TCP, each frame and the interface marked decrypted TLS', () => {
    const file = join(dir, 'tls-session.pcapng');
    const rows = TCP_ROWS.map((e) => trafficRow({ ...(e as object), medium: 'tls' })!);
    writeFileSync(file, trafficCapture(rows, '127.0.0.1'));
    const fields = tshark(file, ['frame.protocols', 'mbtcp.trans_id', 'frame.comment', 'frame.interface_description']);
    expect(fields).toHaveLength(TCP_EXPECTED.length);
    fields.forEach(([protocols, transaction, comment, description], i) => {
      expect(protocols).toMatch(/^raw:ip:tcp:mbtcp:modbus$/);
      expect(Number(transaction)).toBe(TCP_EXPECTED[i]!.transactionId);
      expect(comment).toBe(DECRYPTED_TLS);
      expect(description).toBe(DECRYPTED_TLS_INTERFACE);
    });
  });
});
