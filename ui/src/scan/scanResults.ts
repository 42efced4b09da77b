import { isObject } from '../shared/loose';
import type { ScanResult } from '../wire';
// The answer of "scan_network" as the "Network Scan" group shows it: only the hosts
// whose port answered, each with its name or "unknown".


/**
 * The answer's records in their order. An entry without a text address cannot be
 * picked into the form and is left out; a port counts as open only when it says true.
 */
export function scanResultsOf(answer: unknown): ScanResult[] {
  if (!Array.isArray(answer)) return [];
  return answer.filter((r) => isObject(r) && typeof r.ip === 'string').map((r) => ({
    ip: r.ip as string,
    port_open: r.port_open === true,
    hostname: typeof r.hostname === 'string' ? r.hostname : null,
  }));
}

/** The port field's text as a port, or null when it is not one from 1 to 65535. */
export function scanPortOf(text: string): number | null {
  if (!/^\s*\d+\s*$/.test(text)) return null;
  const port = Number(text);
  return port >= 1 && port <= 65535 ? port : null;
}

/** A "scan-progress" payload, or null when it is not one. */
export function scanProgressOf(payload: unknown): { probed: number; total: number } | null {
  if (!isObject(payload) || typeof payload.probed !== 'number' || typeof payload.total !== 'number') return null;
  return { probed: payload.probed, total: payload.total };
}

export function foundHosts(results: readonly ScanResult[]): ScanResult[] {
  return results.filter((r) => r.port_open);
}

export function hostLabel(result: ScanResult): string {
  return result.hostname ? result.hostname : 'unknown';
}
