// Raw Modbus frames as the traffic monitor shows and exports them: the hex text of a
// "traffic-log" row read into bytes, split into its parts for the frame view, and a
// serial frame put into TCP form for a capture.

/** Bytes of a frame text ("00 01 00 00 00 06 01 03"); null when it is not hex pairs. */
export function frameBytes(text: string | undefined): Uint8Array | null {
  if (!text) return new Uint8Array(0);
  const pairs = text.trim().split(/\s+/);
  const bytes = new Uint8Array(pairs.length);
  for (let i = 0; i < pairs.length; i++) {
    const pair = pairs[i]!;
    if (!/^[0-9A-Fa-f]{2}$/.test(pair)) return null;
    bytes[i] = parseInt(pair, 16);
  }
  return bytes;
}

export function hexText(bytes: ArrayLike<number>): string {
  let out = '';
  for (let i = 0; i < bytes.length; i++) out += (i ? ' ' : '') + bytes[i]!.toString(16).toUpperCase().padStart(2, '0');
  return out;
}

/** 'tls': Modbus/TCP frames taken from inside a Modbus/TCP Security session. */
export type Medium = 'tcp' | 'rtu' | 'tls';

export interface FramePart {
  label: string;
  hex: string;
}

const MBAP_HEADER = 6;

/**
 * The frame's parts: over TCP the header (transaction, protocol, length), unit,
 * function and data; over a serial line unit, function, data and CRC. A frame too short
 * for its envelope shows as one part, whatever it holds.
 */
export function frameParts(bytes: Uint8Array, medium: Medium): FramePart[] {
  const part = (label: string, from: number, to?: number): FramePart => ({ label, hex: hexText(bytes.subarray(from, to)) });
  if (medium !== 'rtu') {
    if (bytes.length < MBAP_HEADER + 2) return bytes.length ? [part('Bytes', 0)] : [];
    const parts = [part('Header', 0, MBAP_HEADER), part('Unit', MBAP_HEADER, MBAP_HEADER + 1), part('Function', MBAP_HEADER + 1, MBAP_HEADER + 2)];
    if (bytes.length > MBAP_HEADER + 2) parts.push(part('Data', MBAP_HEADER + 2));
    return parts;
  }
  if (bytes.length < 4) return bytes.length ? [part('Bytes', 0)] : [];
  const parts = [part('Unit', 0, 1), part('Function', 1, 2)];
  if (bytes.length > 4) parts.push(part('Data', 2, bytes.length - 2));
  parts.push(part('CRC', bytes.length - 2));
  return parts;
}

/**
 * A serial frame (unit, PDU, CRC) in TCP form: the header in place of the CRC, with
 * the transaction id given. Null for a frame too short to hold a unit and a function.
 */
export function rtuToMbap(rtu: Uint8Array, transactionId: number): Uint8Array | null {
  if (rtu.length < 4) return null;
  const unitAndPdu = rtu.subarray(0, rtu.length - 2);
  const out = new Uint8Array(MBAP_HEADER + unitAndPdu.length);
  const view = new DataView(out.buffer);
  view.setUint16(0, transactionId & 0xffff);
  view.setUint16(2, 0);
  view.setUint16(4, unitAndPdu.length);
  out.set(unitAndPdu, MBAP_HEADER);
  return out;
}
