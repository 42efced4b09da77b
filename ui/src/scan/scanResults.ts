import type { ScanResult } from '../wire';
// The answer of "scan_network" as the "Network Scan" group shows it: only the hosts
// whose port answered, each with its name or "unknown".

export const SCAN_PORT = 502;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === 'object' && v !== null;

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

export function foundHosts(results: readonly ScanResult[]): ScanResult[] {
  return results.filter((r) => r.port_open);
}

export function hostLabel(result: ScanResult): string {
  return result.hostname ? result.hostname : 'unknown';
}
