// Independent Modbus masters for window tests: Debian's pymodbus, run by the slave's
// peer scripts (tests/peers/pymodbus_master.py on a loopback port, and
// pymodbus_rtu_master.py on a pseudo-terminal), and mbpoll.
import { execFile } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const PEERS = join(dirname(fileURLToPath(import.meta.url)), '../../peers');

/**
 * Runs the steps ({op: "read", at, count} | {op: "write1", at, value} | {op: "write",
 * at, words}) on one connection to 127.0.0.1:port and gives one result per step, or a
 * single {error} when it cannot connect. Ends within timeoutMs.
 */
export function runMaster(port, steps, timeoutMs = 15000) {
  return run('pymodbus_master.py', port, steps, timeoutMs);
}

/** The same, connecting from the loopback address `source` (e.g. 127.0.0.2). */
export function runMasterFrom(source, port, steps, timeoutMs = 15000) {
  return run('pymodbus_master.py', port, steps, timeoutMs, [source]);
}

/** The same steps over RTU at 9600 8N1, unit 1, on the terminal at `path`. */
export function runRtuMaster(path, steps, timeoutMs = 20000) {
  return run('pymodbus_rtu_master.py', path, steps, timeoutMs);
}

function run(peer, where, steps, timeoutMs, more = []) {
  return new Promise((resolve, reject) => {
    execFile('/usr/bin/python3', [join(PEERS, peer), String(where), JSON.stringify(steps), ...more], { timeout: timeoutMs }, (err, stdout, stderr) => {
      const results = stdout
        .split('\n')
        .filter((l) => l.trim())
        .map((l) => JSON.parse(l));
      if (err && results.length === 0) reject(new Error(`${peer}: ${err.message} ${stderr}`));
      else resolve(results);
    });
  });
}

/** mbpoll reading `count` entries of table `type` (0 coils, 1 discrete, 3 input, 4 holding) from 0-based `at`, once. */
export function mbpoll(port, type, at, count) {
  const args = ['-m', 'tcp', '-a', '1', '-t', String(type), '-r', String(at), '-c', String(count), '-0', '-1', '-q', '-p', String(port), '127.0.0.1'];
  return new Promise((resolve, reject) =>
    execFile('mbpoll', args, { timeout: 10000 }, (err, stdout, stderr) => {
      if (err) return reject(new Error(`mbpoll ${args.join(' ')}: ${err.message} ${stderr}`));
      // "[3]: \t1" per entry
      resolve(stdout.split('\n').filter((l) => l.startsWith('[')).map((l) => Number(l.split('\t').at(-1))));
    }),
  );
}

/**
 * mbpoll writing `values` to table `type` (0 coils, 4 holding) from 0-based `at`, once,
 * on 127.0.0.1:port: {code, stdout, stderr}, whatever the outcome.
 */
export function mbpollWrite(port, type, at, values) {
  const args = ['-m', 'tcp', '-a', '1', '-t', String(type), '-r', String(at), '-0', '-1', '-q', '-p', String(port), '127.0.0.1', ...values.map(String)];
  return new Promise((resolve) =>
    execFile('mbpoll', args, { timeout: 10000 }, (err, stdout, stderr) => resolve({ code: err ? (err.code ?? -1) : 0, stdout, stderr })),
  );
}
