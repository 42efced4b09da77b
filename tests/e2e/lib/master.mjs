// An independent Modbus TCP master for window tests: Debian's pymodbus, run by the
// slave's peer script (tests/peers/pymodbus_master.py) against a loopback port.
import { execFile } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const PEER = join(dirname(fileURLToPath(import.meta.url)), '../../peers/pymodbus_master.py');

/**
 * Runs the steps ({op: "read", at, count} | {op: "write1", at, value} | {op: "write",
 * at, words}) on one connection to 127.0.0.1:port and gives one result per step, or a
 * single {error} when it cannot connect. Ends within timeoutMs.
 */
export function runMaster(port, steps, timeoutMs = 15000) {
  return new Promise((resolve, reject) => {
    execFile('/usr/bin/python3', [PEER, String(port), JSON.stringify(steps)], { timeout: timeoutMs }, (err, stdout, stderr) => {
      const results = stdout
        .split('\n')
        .filter((l) => l.trim())
        .map((l) => JSON.parse(l));
      if (err && results.length === 0) reject(new Error(`pymodbus master: ${err.message} ${stderr}`));
      else resolve(results);
    });
  });
}
