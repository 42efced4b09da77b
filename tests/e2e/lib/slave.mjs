// An independent Modbus TCP device for window tests: Debian's pymodbus, run by the
// master's peer script (tests/peers/pymodbus_slave.py) on a loopback port it picks.
import { spawn } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { withTimeout } from './harness.mjs';
import { eachLine } from './processes.mjs';

const PEER = join(dirname(fileURLToPath(import.meta.url)), '../../peers/pymodbus_slave.py');

/**
 * Starts a slave holding `plan` ({holding: [{at, type, value} | {at, words}]}) that
 * exits by itself after `lifetimeS`, on `port` (0: one the system picks) of `host` (a
 * loopback address). Resolves once it accepts connections.
 */
export async function startSlave(plan, lifetimeS = 90, port = 0, host = '127.0.0.1') {
  const args = [PEER, JSON.stringify(plan), String(lifetimeS), String(port), host];
  const child = spawn('/usr/bin/python3', args, {
    stdio: ['pipe', 'pipe', 'pipe'],
  });
  const slave = { child, port: 0, writes: [], stderr: '' };
  let listening;
  const ready = new Promise((resolve, reject) => {
    listening = resolve;
    child.on('exit', (code) => reject(new Error(`the slave exited (${code}) before listening: ${slave.stderr}`)));
  });
  child.stderr.on('data', (d) => (slave.stderr += d));
  eachLine(child.stdout, (line) => {
    const [word, ...rest] = line.split(' ');
    if (word === 'listening') {
      slave.port = Number(rest[0]);
      listening();
    } else if (word === 'write') {
      const [start, ...words] = rest.map(Number);
      slave.writes.push({ start, words });
    }
  });
  await withTimeout(ready, 15000, 'pymodbus slave start');
  return slave;
}

/** Ends the slave at once, as a device that loses power. */
export function stopSlave(slave) {
  if (slave.child.exitCode === null && slave.child.signalCode === null) slave.child.kill('SIGKILL');
  return new Promise((resolve) => (slave.child.exitCode !== null || slave.child.signalCode !== null ? resolve() : slave.child.once('exit', resolve)));
}
