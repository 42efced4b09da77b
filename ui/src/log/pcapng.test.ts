import { describe, expect, it } from 'vitest';
import { frameBytes, frameParts, hexText, rtuToMbap } from './frames';
import { pcapngCapture } from './pcapng';
import { RTU_ROWS, TCP_ROWS } from './testing/captureFixture';
import { capturedFrames, captureEnds, DECRYPTED_TLS, DECRYPTED_TLS_INTERFACE, devicesCapture, trafficCapture, trafficCsvText, TRAFFIC_CSV_HEADER } from './trafficExport';
import { trafficRow, type TrafficRow } from './trafficRows';

const rows = (entries: unknown[]) => entries.map((e) => trafficRow(e)!);

describe('frames', () => {
  it.each<[string, 'tcp' | 'rtu', string[]]>([
    ['00 01 00 00 00 06 01 03 0B B7 00 24', 'tcp', ['Header 00 01 00 00 00 06', 'Unit 01', 'Function 03', 'Data 0B B7 00 24']],
    ['00 03 00 00 00 03 01 83 02', 'tcp', ['Header 00 03 00 00 00 03', 'Unit 01', 'Function 83', 'Data 02']],
    ['00 01 00 00 00 02 01 07', 'tcp', ['Header 00 01 00 00 00 02', 'Unit 01', 'Function 07']],
    ['00 01 00', 'tcp', ['Bytes 00 01 00']],
    ['01 03 04 00 01 00 02 2A 32', 'rtu', ['Unit 01', 'Function 03', 'Data 04 00 01 00 02', 'CRC 2A 32']],
    ['01 83 C0 F1', 'rtu', ['Unit 01', 'Function 83', 'CRC C0 F1']],
    ['', 'tcp', []],
  ])('%s over %s splits into its parts', (text, medium, parts) => {
    expect(frameParts(frameBytes(text)!, medium).map((p) => `${p.label} ${p.hex}`.trim())).toEqual(parts);
  });

  it.each(['0', '00 1', 'GG', '00  zz'])('%j is no frame', (text) => {
    expect(frameBytes(text)).toBeNull();
  });

  it('puts a serial frame into TCP form: the header in place of the CRC', () => {
    expect(hexText(rtuToMbap(frameBytes('01 03 04 00 01 00 02 2A 32')!, 0x1234)!)).toBe('12 34 00 00 00 07 01 03 04 00 01 00 02');
    expect(rtuToMbap(frameBytes('01 83 C0')!, 1)).toBeNull();
  });
});

/** The packets of a capture: block types in order, and each packet's bytes with its time. */
function readCapture(bytes: Uint8Array) {
  const v = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const blocks: number[] = [];
  const packets: { micros: bigint; data: Uint8Array }[] = [];
  let at = 0;
  while (at < bytes.length) {
    const type = v.getUint32(at, true);
    const length = v.getUint32(at + 4, true);
    expect(length % 4).toBe(0);
    expect(v.getUint32(at + length - 4, true)).toBe(length);
    blocks.push(type);
    if (type === 6) {
      const micros = (BigInt(v.getUint32(at + 12, true)) << 32n) | BigInt(v.getUint32(at + 16, true));
      const captured = v.getUint32(at + 20, true);
      packets.push({ micros, data: bytes.subarray(at + 28, at + 28 + captured) });
    }
    at += length;
  }
  return { blocks, packets, linkType: v.getUint16(28 + 8, true), magic: v.getUint32(8, true) };
}

function checksumOk(bytes: Uint8Array, from: number, to: number, start = 0): boolean {
  let sum = start;
  for (let i = from; i < to; i += 2) sum += (bytes[i]! << 8) | (i + 1 < to ? bytes[i + 1]! : 0);
  while (sum > 0xffff) sum = (sum & 0xffff) + (sum >>> 16);
  return sum === 0xffff;
}

describe('pcapng capture', () => {
  const frames = capturedFrames(rows(TCP_ROWS));

  it('holds a section, a raw-IP interface and one packet per frame with bytes, times kept to the µs', () => {
    const c = readCapture(pcapngCapture(frames));
    expect(c.magic).toBe(0x1a2b3c4d);
    expect(c.linkType).toBe(101);
    expect(c.blocks).toEqual([0x0a0d0d0a, 1, ...frames.map(() => 6)]);
    expect(c.packets).toHaveLength(TCP_ROWS.filter((r) => r.frame).length);
    expect(c.packets.map((p) => p.micros)).toEqual(TCP_ROWS.filter((r) => r.frame).map((r) => BigInt(r.timestamp) * 1000n));
  });

  it('keeps the port the session used on the device side', () => {
    const ports = (c: ReturnType<typeof readCapture>) =>
      c.packets.map(({ data }, i) => new DataView(data.buffer, data.byteOffset).getUint16(TCP_ROWS.filter((r) => r.frame)[i]!.direction === 'TX' ? 22 : 20));
    expect(new Set(ports(readCapture(pcapngCapture(frames, captureEnds('127.0.0.1', 5020)))))).toEqual(new Set([5020]));
    expect(new Set(ports(readCapture(pcapngCapture(frames, captureEnds('not an address', 1502)))))).toEqual(new Set([1502]));
  });

  it('wraps each frame in IPv4 and TCP with valid checksums, port 502 on the device side, and one byte stream each way', () => {
    const c = readCapture(pcapngCapture(frames, captureEnds('192.168.1.20')));
    const next = { master: 1, device: 1 };
    c.packets.forEach(({ data }, i) => {
      const v = new DataView(data.buffer, data.byteOffset, data.byteLength);
      const sent = TCP_ROWS.filter((r) => r.frame)[i]!.direction === 'TX';
      expect(v.getUint8(0)).toBe(0x45);
      expect(v.getUint16(2)).toBe(data.length);
      expect(v.getUint8(9)).toBe(6);
      expect(checksumOk(data, 0, 20)).toBe(true);
      const src = [...data.subarray(12, 16)].join('.');
      const dst = [...data.subarray(16, 20)].join('.');
      expect(sent ? [src, dst] : [dst, src]).toEqual(['192.0.2.1', '192.168.1.20']);
      expect(sent ? v.getUint16(22) : v.getUint16(20)).toBe(502);
      const payload = data.length - 40;
      const pseudo = ((data[12]! << 8) | data[13]!) + ((data[14]! << 8) | data[15]!) + ((data[16]! << 8) | data[17]!) + ((data[18]! << 8) | data[19]!) + 6 + data.length - 20;
      expect(checksumOk(data, 20, data.length, pseudo)).toBe(true);
      expect(v.getUint32(24)).toBe(sent ? next.master : next.device);
      expect(v.getUint32(28)).toBe(sent ? next.device : next.master);
      if (sent) next.master += payload;
      else next.device += payload;
      expect(hexText(data.subarray(40))).toBe(TCP_ROWS.filter((r) => r.frame)[i]!.frame);
    });
  });

  it('gives serial frames made-up transaction ids, a request and its answer the same', () => {
    expect(capturedFrames(rows(RTU_ROWS)).map((f) => hexText(f.bytes.subarray(0, 8)))).toEqual([
      '00 01 00 00 00 06 01 03',
      '00 01 00 00 00 07 01 03',
      '00 02 00 00 00 06 01 06',
      '00 02 00 00 00 06 01 06',
    ]);
  });

  it('marks the frames of a TLS session as decrypted, on each packet and on the interface', () => {
    const tls = rows(TCP_ROWS.map((r) => ({ ...(r as object), medium: 'tls' })));
    const marked = capturedFrames(tls);
    expect(marked).toHaveLength(frames.length);
    expect(marked.every((f) => f.comment === DECRYPTED_TLS)).toBe(true);
    expect(frames.some((f) => f.comment)).toBe(false);
    // The blocks stay whole: each length is a multiple of 4 and repeated at its end.
    const bytes = trafficCapture(tls, '127.0.0.1');
    const v = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
    let blocks = 0;
    for (let at = 0; at < bytes.length; blocks++) {
      const length = v.getUint32(at + 4, true);
      expect(length % 4).toBe(0);
      expect(v.getUint32(at + length - 4, true)).toBe(length);
      at += length;
    }
    expect(blocks).toBe(2 + frames.length);
    expect(new TextDecoder().decode(bytes)).toContain(DECRYPTED_TLS_INTERFACE);
  });

  it('leaves out a row that carries no frame, whatever else its payload lacks', () => {
    const old = rows([{ timestamp: 1, direction: 'TX', function_code: 3, address: 0, data: 'count=2', length: 2 }]);
    expect(old[0]).toMatchObject({ sent: true, medium: null, outcome: null, frame: new Uint8Array(0) });
    expect(capturedFrames(old)).toEqual([]);
  });
});

describe('traffic CSV', () => {
  it('writes one line per row with its outcome, time, text and frame, quoting the free texts', () => {
    const r: TrafficRow[] = rows([TCP_ROWS[4], TCP_ROWS[5], { ...TCP_ROWS[7], data: 'a "quoted", text' }]);
    const lines = trafficCsvText(r).split('\n');
    expect(lines[0]).toBe(TRAFFIC_CSV_HEADER);
    expect(lines[1]).toMatch(/^\d\d:\d\d:\d\d\.163,TX,1,3,"3 Read Holding",2999,2,request,,"","",00 03 00 00 00 06 01 03 13 87 00 02$/);
    expect(lines[2]).toMatch(/,RX,1,3,"131 FC131",2999,2,exception,700,"","Exception 02 Illegal Data Address: FC3 at 4999, 2 registers, unit 1",00 03 00 00 00 03 01 83 02$/);
    expect(lines[3]).toMatch(/,RX,1,4,"4 Read Input",2999,2,timeout,,"a ""quoted"", text","No answer within 5000 ms: FC4 at 0, 1 registers",$/);
  });
});

describe('a capture of several devices', () => {
  // Two TCP devices on their own ports and a serial one, their records interleaved.
  const at = (ms: number, device: string | undefined, direction: 'TX' | 'RX', frame: string, medium = 'tcp') => ({
    timestamp: ms,
    direction,
    function_code: 3,
    address: 0,
    data: '',
    length: 2,
    frame,
    medium,
    ...(device ? { device } : {}),
  });
  const rowsOfThree = rows([
    // A record with the back end's microseconds, and others with fractions of a millisecond.
    { ...at(1, undefined, 'TX', '00 01 00 00 00 06 01 03 00 00 00 01'), timestamp_us: 1000125 },
    // The back end names where the meter's requests really went: that wins over its form.
    { ...at(1000.5, 'meter', 'TX', '00 01 00 00 00 06 03 03 00 00 00 01'), peer_address: '127.0.0.5', peer_port: 15021 },
    at(1001.75, 'meter', 'RX', '00 01 00 00 00 05 03 03 02 00 07'),
    at(1002, 'line', 'TX', '05 03 00 00 00 01 84 4E', 'rtu'),
    at(1002.001, undefined, 'RX', '00 01 00 00 00 05 01 03 02 00 2A'),
  ]);
  const ends = [
    { device: 'default', host: '127.0.0.1', port: 15020 },
    { device: 'meter', host: '127.0.0.9', port: 1502 },
    { device: 'line', host: null, port: null },
  ];

  it('writes each device between its own address and port, one stream each, with µs times', () => {
    const c = readCapture(devicesCapture(rowsOfThree, ends));
    const seen = c.packets.map(({ data }, i) => {
      const v = new DataView(data.buffer, data.byteOffset, data.byteLength);
      const sent = rowsOfThree.filter((r) => r.frame.length > 0)[i]!.sent;
      const device = sent ? [...data.subarray(16, 20)].join('.') + ':' + v.getUint16(22) : [...data.subarray(12, 16)].join('.') + ':' + v.getUint16(20);
      const master = sent ? v.getUint16(20) : v.getUint16(22);
      return [device, master, v.getUint32(24)];
    });
    expect(seen).toEqual([
      ['127.0.0.1:15020', 50502, 1],
      ['127.0.0.5:15021', 50503, 1],
      ['127.0.0.5:15021', 50503, 1],
      ['127.0.0.2:502', 50504, 1],
      ['127.0.0.1:15020', 50502, 1],
    ]);
    expect(c.packets.map((p) => p.micros)).toEqual([1000125n, 1000500n, 1001750n, 1002000n, 1002001n]);
  });

  it("keeps each device's own address and port for a TLS session, its packets and the interface marked as decrypted", () => {
    const secure = rows([
      at(1, 'meter', 'TX', '00 01 00 00 00 06 03 03 00 00 00 01', 'tls'),
      at(2, 'meter', 'RX', '00 01 00 00 00 05 03 03 02 00 07', 'tls'),
      at(3, undefined, 'TX', '00 02 00 00 00 06 01 03 00 00 00 01'),
    ]);
    const bytes = devicesCapture(secure, ends);
    const c = readCapture(bytes);
    const deviceSide = c.packets.map(({ data }, i) => {
      const v = new DataView(data.buffer, data.byteOffset, data.byteLength);
      return secure[i]!.sent ? `${[...data.subarray(16, 20)].join('.')}:${v.getUint16(22)}` : `${[...data.subarray(12, 16)].join('.')}:${v.getUint16(20)}`;
    });
    expect(deviceSide).toEqual(['127.0.0.9:1502', '127.0.0.9:1502', '127.0.0.1:15020']);
    expect(capturedFrames(secure).map((f) => f.comment ?? null)).toEqual([DECRYPTED_TLS, DECRYPTED_TLS, null]);
    const text = new TextDecoder().decode(bytes);
    expect(text).toContain(DECRYPTED_TLS_INTERFACE);
    expect(text.split(DECRYPTED_TLS).length - 1).toBe(2);
  });
});
