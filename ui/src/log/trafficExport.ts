// The traffic monitor's exports: its rows as CSV, and their frames as a pcapng capture.
import { csvQuote, fileStamp, longTime } from './eventLogCsv';
import { hexText, rtuToMbap } from './frames';
import { DEFAULT_ENDS, ipv4Bytes, MODBUS_TCP_PORT, pcapngCapture, type CaptureEnds, type CapturedFrame } from './pcapng';
import { functionCodeName } from './trafficNames';
import type { TrafficRow } from './trafficRows';

export const TRAFFIC_CSV_HEADER = 'Time,Direction,Unit,Transaction,Function,Address,Length,Outcome,Response (us),Data,Text,Frame';

const cell = (v: number | null) => (v === null ? '' : String(v));

export function trafficCsvText(rows: readonly TrafficRow[]): string {
  const lines = [TRAFFIC_CSV_HEADER];
  for (const r of rows) {
    lines.push(
      [
        longTime(r.timestamp),
        r.sent ? 'TX' : 'RX',
        cell(r.unitId),
        cell(r.transactionId),
        csvQuote(`${r.functionCode} ${functionCodeName(r.functionCode)}`),
        r.address,
        r.length,
        r.outcome ?? '',
        r.responseUs || '',
        csvQuote(r.data),
        csvQuote(r.text),
        hexText(r.frame),
      ].join(','),
    );
  }
  return lines.join('\n');
}

/**
 * The frames in TCP form. A serial frame gets the header in place of its address byte
 * and CRC, with a transaction id counted here: a request takes the next one, its answer
 * the same. Rows without bytes (a time-out) are left out.
 */
export function capturedFrames(rows: readonly TrafficRow[], endsOf?: (device: string) => CaptureEnds): CapturedFrame[] {
  const frames: CapturedFrame[] = [];
  // Each device's serial line counts its own transactions.
  const transactions = new Map<string, number>();
  for (const r of rows) {
    if (r.frame.length === 0) continue;
    let bytes: Uint8Array | null = r.frame;
    if (r.medium === 'rtu') {
      const transaction = ((transactions.get(r.device) ?? 0) + (r.sent ? 1 : 0)) & 0xffff;
      transactions.set(r.device, transaction);
      bytes = rtuToMbap(r.frame, transaction);
    }
    if (!bytes) continue;
    const ends = endsOf ? { ends: endsOf(r.device) } : {};
    frames.push(r.medium === 'tls' ? { timestamp: r.timestamp, sent: r.sent, bytes, comment: DECRYPTED_TLS, ...ends } : { timestamp: r.timestamp, sent: r.sent, bytes, ...ends });
  }
  return frames;
}

/** The device's address from the connection form when it is IPv4; made-up loopback ones otherwise. */
export function captureEnds(host: string, port = MODBUS_TCP_PORT): CaptureEnds {
  const device = ipv4Bytes(host);
  const devicePort = Number.isInteger(port) && port > 0 && port < 65536 ? port : MODBUS_TCP_PORT;
  if (!device) return { ...DEFAULT_ENDS, devicePort };
  // A device off this host gets a documentation address (192.0.2.1) for the master: the
  // capture cannot know the real one.
  const master: CaptureEnds['master'] = device[0] === 127 ? [127, 0, 0, 1] : [192, 0, 2, 1];
  return { ...DEFAULT_ENDS, master, device, devicePort };
}

/** A Modbus/TCP Security session's frames are those taken from inside TLS, not its records. */
export const DECRYPTED_TLS = 'decrypted TLS: the Modbus/TCP frame as it was inside the TLS session';
export const DECRYPTED_TLS_INTERFACE = 'Modbus/TCP Security session, frames decrypted TLS';

export function trafficCapture(rows: readonly TrafficRow[], host: string, port?: number): Uint8Array {
  const secure = rows.some((r) => r.medium === 'tls');
  return pcapngCapture(capturedFrames(rows), captureEnds(host, port), secure ? DECRYPTED_TLS_INTERFACE : undefined);
}

/** Where each device is: its host and port (a serial device has none), in the list's order. */
export interface DeviceEnd {
  device: string;
  host: string | null;
  port: number | null;
}

/**
 * A capture of several devices: each device's frames between its own address and port
 * and a master port of its own, so each is one TCP stream in Wireshark.
 */
export function devicesCapture(rows: readonly TrafficRow[], listed: readonly DeviceEnd[]): Uint8Array {
  // Where the back end says a device's requests went wins over what its form says now.
  const ends = listed.map((e) => {
    let peer: TrafficRow | undefined;
    for (const r of rows) if (r.device === e.device && r.peerAddress !== null && r.peerPort !== null) peer = r;
    return peer ? { ...e, host: peer.peerAddress, port: peer.peerPort } : e;
  });
  const secure = rows.some((r) => r.medium === 'tls');
  const byDevice = new Map<string, CaptureEnds>();
  ends.forEach((e, i) => {
    const base = e.host === null ? DEFAULT_ENDS : captureEnds(e.host);
    byDevice.set(e.device, { ...base, masterPort: DEFAULT_ENDS.masterPort + i, ...(e.port === null ? {} : { devicePort: e.port }) });
  });
  const fallback = { ...DEFAULT_ENDS, masterPort: DEFAULT_ENDS.masterPort + ends.length };
  return pcapngCapture(capturedFrames(rows, (d) => byDevice.get(d) ?? fallback), DEFAULT_ENDS, secure ? DECRYPTED_TLS_INTERFACE : undefined);
}

export const trafficCsvFileName = (now: number | Date) => `modbus-traffic-${fileStamp(now)}.csv`;
export const trafficCaptureFileName = (now: number | Date) => `modbus-traffic-${fileStamp(now)}.pcapng`;

/** Said beside the capture export of a serial session, which has no TCP frames of its own. */
export const RTU_CAPTURE_NOTE = 'Serial frames are written as Modbus/TCP: a made-up header in place of the CRC';
