// Traffic rows of a short TCP session and a short serial one, as the back end sends
// them, with what a dissector must read from each frame of the capture.
import type { TrafficLogEntry } from '../../wire';

export interface ExpectedFrame {
  transactionId: number;
  /** As the dissector names it: an exception answer keeps its request's code. */
  functionCode: number;
  exceptionCode?: number;
}

const t0 = 1_766_304_000_123; // 2025-12-21 08:00:00.123 UTC

const tcp = (ms: number, direction: TrafficLogEntry['direction'], fc: number, tid: number, frame: string, outcome: TrafficLogEntry['outcome'], extra: Partial<TrafficLogEntry> = {}): TrafficLogEntry => ({
  timestamp: t0 + ms,
  direction,
  function_code: fc,
  address: 2999,
  data: '',
  length: 2,
  frame,
  unit_id: 1,
  transaction_id: tid,
  medium: 'tcp',
  outcome,
  text: '',
  response_us: 0,
  ...extra,
});

export const TCP_ROWS: TrafficLogEntry[] = [
  tcp(0, 'TX', 3, 1, '00 01 00 00 00 06 01 03 0B B7 00 02', 'request'),
  tcp(1, 'RX', 3, 1, '00 01 00 00 00 07 01 03 04 43 66 80 00', 'answer', { response_us: 850 }),
  tcp(20, 'TX', 16, 2, '00 02 00 00 00 0B 01 10 00 05 00 02 04 41 48 00 00', 'request'),
  tcp(21, 'RX', 16, 2, '00 02 00 00 00 06 01 10 00 05 00 02', 'answer', { response_us: 910 }),
  tcp(40, 'TX', 3, 3, '00 03 00 00 00 06 01 03 13 87 00 02', 'request'),
  tcp(41, 'RX', 131, 3, '00 03 00 00 00 03 01 83 02', 'exception', { text: 'Exception 02 Illegal Data Address: FC3 at 4999, 2 registers, unit 1', response_us: 700 }),
  tcp(60, 'TX', 4, 4, '00 04 00 00 00 06 01 04 00 00 00 01', 'request'),
  // No answer: a row without bytes, left out of the capture.
  tcp(5060, 'RX', 4, 4, '', 'timeout', { text: 'No answer within 5000 ms: FC4 at 0, 1 registers' }),
  tcp(5080, 'TX', 1, 65535, 'FF FF 00 00 00 06 01 01 00 00 00 08', 'request'),
  tcp(5081, 'RX', 1, 65535, 'FF FF 00 00 00 04 01 01 01 A5', 'answer', { response_us: 640 }),
];

export const TCP_EXPECTED: ExpectedFrame[] = [
  [1, 3], [1, 3], [2, 16], [2, 16], [3, 3], [3, 3, 2], [4, 4], [65535, 1], [65535, 1],
].map(([transactionId, functionCode, exceptionCode]) => ({ transactionId: transactionId!, functionCode: functionCode!, ...(exceptionCode ? { exceptionCode } : {}) }));

const rtu = (ms: number, direction: TrafficLogEntry['direction'], fc: number, frame: string, outcome: TrafficLogEntry['outcome']): TrafficLogEntry => ({
  timestamp: t0 + ms,
  direction,
  function_code: fc,
  address: 0,
  data: '',
  length: 2,
  frame,
  unit_id: 1,
  transaction_id: 0,
  medium: 'rtu',
  outcome,
  text: '',
  response_us: 0,
});

export const RTU_ROWS: TrafficLogEntry[] = [
  rtu(0, 'TX', 3, '01 03 00 00 00 02 C4 0B', 'request'),
  rtu(12, 'RX', 3, '01 03 04 00 01 00 02 2A 32', 'answer'),
  rtu(40, 'TX', 6, '01 06 00 01 00 03 98 0B', 'request'),
  rtu(52, 'RX', 6, '01 06 00 01 00 03 98 0B', 'answer'),
];

export const RTU_EXPECTED: ExpectedFrame[] = [
  [1, 3], [1, 3], [2, 6], [2, 6],
].map(([transactionId, functionCode]) => ({ transactionId: transactionId!, functionCode: functionCode! }));
