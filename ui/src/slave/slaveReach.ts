// Who reaches the TCP slave: the addresses it may listen on, the list of masters let in,
// and the words that say where it listens and whether the network reaches it.
import { formatCount } from '../shared/count';
import type { LocalAddress } from '../wire';
import { isObject } from '../shared/loose';

export const BIND_ALL = '0.0.0.0';
export const BIND_LOOPBACK = '127.0.0.1';

function isIpv4(text: string): boolean {
  const parts = text.split('.');
  // No leading zeros: the system reads none of them (some would read 010 as octal).
  return parts.length === 4 && parts.every((p) => /^(0|[1-9]\d{0,2})$/.test(p) && Number(p) <= 255);
}

// Up to eight groups of hex digits, one "::" standing for one or more missing ones, and
// an IPv4 address in place of the last two groups ("::ffff:192.0.2.1").
function isIpv6(text: string): boolean {
  const halves = text.split('::');
  if (halves.length > 2) return false;
  const groupsOf = (half: string) => (half === '' ? [] : half.split(':'));
  const left = groupsOf(halves[0] ?? '');
  const right = halves.length === 2 ? groupsOf(halves[1] ?? '') : [];
  const endGroups = halves.length === 2 ? right : left;
  let v4Groups = 0;
  if (endGroups.at(-1)?.includes('.')) {
    if (!isIpv4(endGroups.pop() ?? '')) return false;
    v4Groups = 2;
  }
  const groups = [...left, ...right];
  if (!groups.every((g) => /^[0-9a-fA-F]{1,4}$/.test(g))) return false;
  const count = groups.length + v4Groups;
  return halves.length === 2 ? count <= 7 : count === 8;
}

/** A numeric IPv4 or IPv6 address, as the back end takes them (no names, no ranges). */
export function isIpAddress(text: string): boolean {
  return isIpv4(text) || (text.includes(':') && isIpv6(text));
}

export function isLoopbackAddress(address: string): boolean {
  return (isIpv4(address) && address.startsWith('127.')) || address === '::1';
}

/** The entries of the "Allowed masters" field: comma-separated, blanks around them ignored. */
export function allowedMasterList(text: string): string[] {
  return text
    .split(',')
    .map((t) => t.trim())
    .filter((t) => t !== '');
}

/** The field's error: the first entry that is not an IP address, named; null when empty or all are. */
export function allowedMastersError(text: string): string | null {
  const bad = allowedMasterList(text).find((a) => !isIpAddress(a));
  return bad === undefined ? null : `"${bad}" is not an IP address (e.g. 192.168.1.10)`;
}

/** "0.0.0.0:5020", "[::1]:5020". */
export function listenAddress(bindAddr: string, port: number): string {
  return bindAddr.includes(':') ? `[${bindAddr}]:${port}` : `${bindAddr}:${port}`;
}

/** The bind address choices: all interfaces, this machine only, then each of the machine's own addresses. */
export function bindChoices(local: readonly LocalAddress[], current: string): { value: string; label: string }[] {
  const choices = [
    { value: BIND_ALL, label: `All interfaces (${BIND_ALL})` },
    { value: BIND_LOOPBACK, label: `This machine only (${BIND_LOOPBACK})` },
  ];
  for (const a of local) {
    if (choices.some((c) => c.value === a.address)) continue;
    choices.push({ value: a.address, label: a.interface ? `${a.address} (${a.interface})` : a.address });
  }
  // A workspace from another machine may name an address this one does not have: it
  // stays shown (the start then fails with the system's words).
  if (!choices.some((c) => c.value === current)) choices.push({ value: current, label: `${current} (not on this machine)` });
  return choices;
}

/** The machine's addresses from a "list_local_addresses" answer; what is not one is skipped. */
export function localAddressesOf(answer: unknown): LocalAddress[] {
  if (!Array.isArray(answer)) return [];
  return answer.filter(
    (a): a is LocalAddress =>
      isObject(a) && typeof a.address === 'string' && typeof a.interface === 'string' && typeof a.loopback === 'boolean',
  );
}

export function reachText(reachableFromNetwork: boolean): string {
  return reachableFromNetwork ? 'reachable from the network' : 'this machine only';
}

/**
 * "Slave TCP server started on 0.0.0.0:5020 (reachable from the network; 100 registers)",
 * then "; read-only" and "; masters 10.0.0.5, 10.0.0.6 only" when set.
 */
export function startedTcpMessage(o: { bindAddr: string; port: number; count: number; allowed: readonly string[]; readOnly: boolean }): string {
  const notes = [reachText(!isLoopbackAddress(o.bindAddr)), `${formatCount(o.count)} registers`];
  if (o.readOnly) notes.push('read-only');
  if (o.allowed.length > 0) notes.push(`masters ${o.allowed.join(', ')} only`);
  return `Slave TCP server started on ${listenAddress(o.bindAddr, o.port)} (${notes.join('; ')})`;
}
