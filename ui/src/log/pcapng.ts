// A pcapng capture of Modbus/TCP frames, for Wireshark and tshark: one section, one
// interface of raw IPv4 packets (LINKTYPE_RAW), and one packet per frame with an IPv4 and
// a TCP header made up around it. The device's side has the port the session used (502
// where it has none: a serial line; tshark then decodes with `-o mbtcp.tcp.port:PORT`);
// sequence and acknowledgement numbers follow the bytes sent, so the TCP layer sees one
// clean stream in each direction of each device's connection.

export interface CapturedFrame {
  /** Milliseconds since the Unix epoch. */
  timestamp: number;
  /** From the master to the device. */
  sent: boolean;
  /** The whole Modbus/TCP frame: header, unit, function, data. */
  bytes: Uint8Array;
  /** The connection the frame went over; the capture's own ends without one. */
  ends?: CaptureEnds;
  /** Written as the packet's comment (opt_comment). */
  comment?: string;
}

export interface CaptureEnds {
  master: readonly [number, number, number, number];
  device: readonly [number, number, number, number];
  masterPort: number;
  /** The device's port as the session reached it. */
  devicePort: number;
}

export const MODBUS_TCP_PORT = 502;
const LINKTYPE_RAW = 101;
const IP_HEADER = 20;
const TCP_HEADER = 20;
const SHB_LENGTH = 28;
const IDB_LENGTH = 20;
const EPB_FIXED = 32;

export const DEFAULT_ENDS: CaptureEnds = { master: [127, 0, 0, 1], device: [127, 0, 0, 2], masterPort: 50502, devicePort: 502 };

const pad4 = (n: number) => (n + 3) & ~3;

const OPT_END = 0;
const OPT_COMMENT = 1;
const IF_DESCRIPTION = 3;

/** Options of a block: each code, length and UTF-8 value padded to 4 bytes, then the end. */
function options(list: readonly [number, string][]): Uint8Array {
  if (list.length === 0) return new Uint8Array(0);
  const values = list.map(([code, text]) => [code, new TextEncoder().encode(text)] as const);
  const out = new Uint8Array(values.reduce((n, [, v]) => n + 4 + pad4(v.length), 4));
  const v = new DataView(out.buffer);
  let at = 0;
  for (const [code, bytes] of values) {
    v.setUint16(at, code, true);
    v.setUint16(at + 2, bytes.length, true);
    out.set(bytes, at + 4);
    at += 4 + pad4(bytes.length);
  }
  v.setUint16(at, OPT_END, true);
  return out;
}

/** The ones'-complement sum of 16-bit words that IPv4 and TCP checksums use, folded. */
function onesComplementSum(bytes: Uint8Array, from: number, to: number, start = 0): number {
  let sum = start;
  for (let i = from; i < to; i += 2) sum += (bytes[i]! << 8) | (i + 1 < to ? bytes[i + 1]! : 0);
  while (sum > 0xffff) sum = (sum & 0xffff) + (sum >>> 16);
  return sum;
}

/** IPv4 and TCP around one payload; the checksums are computed, so no tool flags them. */
function packet(payload: Uint8Array, src: readonly number[], dst: readonly number[], srcPort: number, dstPort: number, seq: number, ack: number, id: number): Uint8Array {
  const out = new Uint8Array(IP_HEADER + TCP_HEADER + payload.length);
  const v = new DataView(out.buffer);
  v.setUint8(0, 0x45);
  v.setUint16(2, out.length);
  v.setUint16(4, id & 0xffff);
  v.setUint16(6, 0x4000); // don't fragment
  v.setUint8(8, 64);
  v.setUint8(9, 6); // TCP
  out.set(src, 12);
  out.set(dst, 16);
  v.setUint16(10, ~onesComplementSum(out, 0, IP_HEADER) & 0xffff);

  const t = IP_HEADER;
  v.setUint16(t, srcPort);
  v.setUint16(t + 2, dstPort);
  v.setUint32(t + 4, seq >>> 0);
  v.setUint32(t + 8, ack >>> 0);
  v.setUint8(t + 12, (TCP_HEADER / 4) << 4);
  v.setUint8(t + 13, 0x18); // PSH, ACK
  v.setUint16(t + 14, 65535);
  out.set(payload, t + TCP_HEADER);
  // Pseudo-header: addresses, protocol, TCP length.
  const tcpLength = TCP_HEADER + payload.length;
  let pseudo = onesComplementSum(out, 12, 20);
  pseudo += 6 + tcpLength;
  v.setUint16(t + 16, ~onesComplementSum(out, t, out.length, pseudo) & 0xffff);
  return out;
}

class BlockWriter {
  private chunks: Uint8Array[] = [];
  private total = 0;

  block(type: number, body: Uint8Array): void {
    const length = 12 + pad4(body.length);
    const out = new Uint8Array(length);
    const v = new DataView(out.buffer);
    v.setUint32(0, type, true);
    v.setUint32(4, length, true);
    out.set(body, 8);
    v.setUint32(length - 4, length, true);
    this.chunks.push(out);
    this.total += length;
  }

  bytes(): Uint8Array {
    const out = new Uint8Array(this.total);
    let at = 0;
    for (const c of this.chunks) {
      out.set(c, at);
      at += c.length;
    }
    return out;
  }
}

/**
 * The capture, little-endian as written here, with microsecond timestamps (the default
 * resolution). `description`, when given, is the interface's (if_description).
 */
export function pcapngCapture(frames: readonly CapturedFrame[], ends: CaptureEnds = DEFAULT_ENDS, description?: string): Uint8Array {
  const w = new BlockWriter();

  const shb = new Uint8Array(SHB_LENGTH - 12);
  const s = new DataView(shb.buffer);
  s.setUint32(0, 0x1a2b3c4d, true);
  s.setUint16(4, 1, true);
  s.setUint16(6, 0, true);
  s.setBigInt64(8, -1n, true); // section length not given
  w.block(0x0a0d0d0a, shb);

  const idbOptions = options(description ? [[IF_DESCRIPTION, description]] : []);
  const idb = new Uint8Array(IDB_LENGTH - 12 + idbOptions.length);
  idb.set(idbOptions, IDB_LENGTH - 12);
  const i = new DataView(idb.buffer);
  i.setUint16(0, LINKTYPE_RAW, true);
  i.setUint32(4, 0, true); // no snapshot limit
  w.block(0x00000001, idb);

  // Each connection's streams start at 1; each side acknowledges what the other has sent.
  const streams = new Map<string, { master: number; device: number }>();
  frames.forEach((f, n) => {
    const end = f.ends ?? ends;
    const port = end.devicePort;
    const key = `${end.master.join('.')}:${end.masterPort}>${end.device.join('.')}:${port}`;
    const seq = streams.get(key) ?? { master: 1, device: 1 };
    streams.set(key, seq);
    const p = f.sent
      ? packet(f.bytes, end.master, end.device, end.masterPort, port, seq.master, seq.device, n)
      : packet(f.bytes, end.device, end.master, port, end.masterPort, seq.device, seq.master, n);
    if (f.sent) seq.master += f.bytes.length;
    else seq.device += f.bytes.length;

    const packetOptions = options(f.comment ? [[OPT_COMMENT, f.comment]] : []);
    const body = new Uint8Array(EPB_FIXED - 12 + pad4(p.length) + packetOptions.length);
    body.set(packetOptions, EPB_FIXED - 12 + pad4(p.length));
    const e = new DataView(body.buffer);
    const micros = BigInt(Math.round(f.timestamp * 1000));
    e.setUint32(0, 0, true);
    e.setUint32(4, Number(micros >> 32n), true);
    e.setUint32(8, Number(micros & 0xffffffffn), true);
    e.setUint32(12, p.length, true);
    e.setUint32(16, p.length, true);
    body.set(p, 20);
    w.block(0x00000006, body);
  });
  return w.bytes();
}

/** An IPv4 address in dotted form as four bytes; null for anything else (a name, IPv6). */
export function ipv4Bytes(text: string): [number, number, number, number] | null {
  const m = /^(\d{1,3})\.(\d{1,3})\.(\d{1,3})\.(\d{1,3})$/.exec(text.trim());
  if (!m) return null;
  const parts = m.slice(1).map(Number);
  return parts.every((p) => p <= 255) ? (parts as [number, number, number, number]) : null;
}
