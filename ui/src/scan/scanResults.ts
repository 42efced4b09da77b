import { fileStamp } from '../log/eventLogCsv';
import { isObject } from '../shared/loose';
import type { DeviceIdentity, ScanAnswer, ScanResult } from '../wire';
// The answer of "scan_network" as the "Network Scan" group shows it: the hosts whose
// port is open, each with its name (or "unknown") and what answered there.

const textOrNull = (v: unknown): string | null => (typeof v === 'string' ? v : null);

const ANSWERS: readonly ScanAnswer[] = ['registers', 'exception', 'gateway', 'not_modbus', 'silent', 'closed'];

export function identityOf(v: unknown): DeviceIdentity | null {
  if (!isObject(v)) return null;
  return {
    vendor: textOrNull(v.vendor),
    product_code: textOrNull(v.product_code),
    revision: textOrNull(v.revision),
    server_id: textOrNull(v.server_id),
  };
}

/**
 * The answer's records in their order. An entry without a text address cannot be
 * picked into the form and is left out; a port counts as open only when it says true.
 */
export function scanResultsOf(answer: unknown): ScanResult[] {
  if (!Array.isArray(answer)) return [];
  return answer.filter((r) => isObject(r) && typeof r.ip === 'string').map((r) => ({
    ip: r.ip as string,
    port_open: r.port_open === true,
    hostname: textOrNull(r.hostname),
    answer: ANSWERS.includes(r.answer as ScanAnswer) ? (r.answer as ScanAnswer) : null,
    code: typeof r.code === 'number' ? r.code : null,
    identity: identityOf(r.identity),
    summary: textOrNull(r.summary),
  }));
}

/** A field's text as a whole number from low to high, or null when it is not one. */
export function wholeIn(text: string, low: number, high: number): number | null {
  if (!/^\s*\d+\s*$/.test(text)) return null;
  const n = Number(text);
  return n >= low && n <= high ? n : null;
}

/** The port field's text as a port, or null when it is not one from 1 to 65535. */
export function scanPortOf(text: string): number | null {
  return wholeIn(text, 1, 65535);
}

/** A subnet scan's "scan-progress" payload, or null when it is not one (a unit scan's among them). */
export function scanProgressOf(payload: unknown): { probed: number; total: number } | null {
  if (!isObject(payload) || typeof payload.probed !== 'number' || typeof payload.total !== 'number') return null;
  if (payload.scan !== undefined) return null;
  return { probed: payload.probed, total: payload.total };
}

export function foundHosts(results: readonly ScanResult[]): ScanResult[] {
  return results.filter((r) => r.port_open);
}

/** A Modbus device answered: registers, or an exception from the device itself. */
export function isDevice(result: { answer: string | null }): boolean {
  return result.answer === 'registers' || result.answer === 'exception';
}

export function hostLabel(result: ScanResult): string {
  return result.hostname ? result.hostname : 'unknown';
}

/** "Scan complete: 1 device found on port 502", and the open ports where no device answered. */
export function scanCompleteText(results: readonly ScanResult[], port: number): string {
  const open = foundHosts(results);
  const devices = open.filter(isDevice).length;
  const others = open.length - devices;
  const found = `${devices} ${devices === 1 ? 'device' : 'devices'} found on port ${port}`;
  return `Scan complete: ${found}${others > 0 ? `, ${others} other open ${others === 1 ? 'port' : 'ports'}` : ''}`;
}

// A cell a spreadsheet would run as a formula is written as text.
function csvCell(text: string): string {
  const safe = /^[=+\-@\t\r]/.test(text) && !/^[+-]?\d+(\.\d+)?$/.test(text) ? `'${text}` : text;
  return /[",\r\n]/.test(safe) || safe !== text ? `"${safe.replace(/"/g, '""')}"` : safe;
}

export const SCAN_CSV_HEADER = 'ip,port,hostname,answer,code,vendor,product_code,revision,server_id,summary';

/** The open ports of a scan as CSV, one line each, in the list's order. */
export function scanCsvText(results: readonly ScanResult[], port: number): string {
  const lines = [SCAN_CSV_HEADER];
  for (const r of foundHosts(results)) {
    const id = r.identity;
    const cells = [r.ip, String(port), r.hostname ?? '', r.answer ?? '', r.code === null ? '' : hexCode(r.code)];
    cells.push(id?.vendor ?? '', id?.product_code ?? '', id?.revision ?? '', id?.server_id ?? '', r.summary ?? '');
    lines.push(cells.map(csvCell).join(','));
  }
  return lines.join('\r\n') + '\r\n';
}

/** An exception code as the protocol's tables write it: "02", "0B". */
export function hexCode(code: number): string {
  return code.toString(16).toUpperCase().padStart(2, '0');
}

/** Named as the traffic exports are: "modbus-scan-2027-01-03T21-15-00.csv" (UTC). */
export const scanCsvFileName = (now: number | Date) => `modbus-scan-${fileStamp(now)}.csv`;
