// Serial devices for window tests, on pseudo-terminals: the window finds ports by their
// names under /dev, so the terminal the program should open is linked there as the
// first free /dev/ttyUSB<n>. That needs root (or a writable /dev); serialLinkRefusal()
// says why a run cannot, for the test to skip with.
//  - startRtuSlave(plan): socat joins two terminals; pymodbus's RTU slave
//    (tests/peers/pymodbus_rtu_slave.py) serves one, /dev/ttyUSB<n> names the other.
//  - startSerialLine(): the same pair with nothing on the other end, for a peer the
//    test runs itself (device.peerEnd);
//  - startBaudPeer(baud, unit): tests/peers/rtu_baud_peer.py owns its terminal and
//    answers only at one baud rate; /dev/ttyUSB<n> names that terminal.
// stopDevice() removes the link and ends the processes; call it in `finally`.
import { spawn } from 'node:child_process';
import { accessSync, constants, existsSync, lstatSync, mkdtempSync, readlinkSync, realpathSync, rmSync, symlinkSync, unlinkSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { sleep, withTimeout } from './harness.mjs';
import { eachLine } from './processes.mjs';

const PEERS = join(dirname(fileURLToPath(import.meta.url)), '../../peers');

/** Why this run cannot link a port under /dev, or null when it can. */
export function serialLinkRefusal() {
  if (process.getuid?.() !== 0) return 'needs root to link a pseudo-terminal under /dev';
  try {
    accessSync('/dev', constants.W_OK);
  } catch {
    return '/dev is not writable';
  }
  return null;
}

// Links still in place when the process exits (it ended before a test's `finally`
// got to them) are removed on the way out.
const linked = new Map();
process.once('exit', () => {
  for (const [path, target] of linked) unlinkOurs(path, target);
});

// Links target as the first /dev/ttyUSB<n> that does not exist. symlink() fails on a
// name that exists, so a name taken meanwhile by anyone else is skipped, never replaced.
function linkUnderDev(target) {
  for (let n = 0; n < 256; n++) {
    const path = `/dev/ttyUSB${n}`;
    if (existsSync(path)) continue;
    try {
      symlinkSync(target, path);
      linked.set(path, target);
      return path;
    } catch (e) {
      if (e.code !== 'EEXIST') throw e;
    }
  }
  throw new Error('no free /dev/ttyUSB name');
}

// Removes the link only while it is still ours (a symlink to our terminal).
function unlinkOurs(path, target) {
  try {
    if (lstatSync(path).isSymbolicLink() && readlinkSync(path) === target) unlinkSync(path);
  } catch {
    // already gone
  }
  linked.delete(path);
}

// A child whose stdout lines go to onLine; `exited` resolves with its exit.
function run(args, onLine) {
  const child = spawn(args[0], args.slice(1), { stdio: ['pipe', 'pipe', 'pipe'] });
  const proc = { child, stderr: '' };
  proc.exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  child.stderr.on('data', (d) => (proc.stderr += d));
  eachLine(child.stdout, onLine);
  return proc;
}

async function end(proc) {
  if (!proc) return;
  const { child } = proc;
  if (child.exitCode === null && child.signalCode === null) child.kill('SIGKILL');
  await withTimeout(proc.exited, 5000, `${child.spawnfile} to exit`).catch(() => {});
}

// Resolves with the first stdout line that `match` accepts, or fails when the process
// exits first or the limit passes.
function firstLine(proc, lines, match, ms, what) {
  return withTimeout(
    new Promise((resolve, reject) => {
      lines.on = (line) => match(line) && resolve(line);
      proc.exited.then(({ code, signal }) => reject(new Error(`${what}: exited (${code ?? signal}): ${proc.stderr}`)));
    }),
    ms,
    what,
  );
}

// socat joins two terminals: one is linked as /dev/ttyUSB<n> (device.port), the other,
// whose path this gives, is for the peer.
async function joinTerminals(device) {
  const ours = join(device.dir, 'ours');
  const theirs = join(device.dir, 'theirs');
  const socat = run(['socat', `pty,raw,echo=0,link=${ours}`, `pty,raw,echo=0,link=${theirs}`], () => {});
  device.procs.push(socat);
  const deadline = Date.now() + 5000;
  while (!(existsSync(ours) && existsSync(theirs))) {
    if (Date.now() > deadline || socat.child.exitCode !== null) throw new Error(`socat made no terminals: ${socat.stderr}`);
    await sleep(20);
  }
  device.target = realpathSync(ours);
  device.port = linkUnderDev(device.target);
  return theirs;
}

/**
 * A bare serial line: /dev/ttyUSB<n> (device.port) for the window, joined to the
 * terminal at device.peerEnd for a peer of the test's own.
 */
export async function startSerialLine() {
  const device = { port: null, target: null, procs: [], dir: mkdtempSync(join(tmpdir(), 'quorvik-line-')) };
  try {
    device.peerEnd = await joinTerminals(device);
    return device;
  } catch (e) {
    await stopDevice(device);
    throw e;
  }
}

/**
 * pymodbus's RTU slave holding `plan` (as tests/peers/pymodbus_slave.py) behind
 * /dev/ttyUSB<n>; `device.writes` collects the register writes it receives.
 */
export async function startRtuSlave(plan, lifetimeS = 90) {
  const device = { port: null, target: null, procs: [], writes: [], dir: mkdtempSync(join(tmpdir(), 'quorvik-rtu-')) };
  try {
    const theirs = await joinTerminals(device);
    const lines = {};
    const slave = run(['/usr/bin/python3', join(PEERS, 'pymodbus_rtu_slave.py'), theirs, JSON.stringify(plan), String(lifetimeS)], (line) => {
      const [word, ...rest] = line.split(' ');
      if (word === 'write') {
        const [start, ...words] = rest.map(Number);
        device.writes.push({ start, words });
      }
      lines.on?.(line);
    });
    device.procs.push(slave);
    await firstLine(slave, lines, (l) => l === 'serving', 15000, 'pymodbus RTU slave start');
    return device;
  } catch (e) {
    await stopDevice(device);
    throw e;
  }
}

/**
 * A device on its own terminal, linked as /dev/ttyUSB<n>, that answers unit `unit` only
 * at `baud`; `device.tries` collects the baud rate of every request it saw.
 */
export async function startBaudPeer(baud, unit, lifetimeS = 60) {
  const device = { port: null, target: null, procs: [], tries: [] };
  try {
    const lines = {};
    const peer = run(['/usr/bin/python3', join(PEERS, 'rtu_baud_peer.py'), String(baud), String(unit), String(lifetimeS)], (line) => {
      const [word, value] = line.split(' ');
      if (word === 'try') device.tries.push(Number(value));
      lines.on?.(line);
    });
    device.procs.push(peer);
    const line = await firstLine(peer, lines, (l) => l.startsWith('port '), 15000, 'baud peer start');
    device.target = line.slice('port '.length);
    device.port = linkUnderDev(device.target);
    return device;
  } catch (e) {
    await stopDevice(device);
    throw e;
  }
}

/** Removes the /dev link, ends the device's processes and removes its folder. */
export async function stopDevice(device) {
  if (!device) return;
  if (device.port) unlinkOurs(device.port, device.target);
  for (const proc of [...device.procs].reverse()) await end(proc);
  if (device.dir) rmSync(device.dir, { recursive: true, force: true });
}
