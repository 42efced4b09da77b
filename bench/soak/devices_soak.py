#!/usr/bin/env python3
"""The master under many devices: 50 devices, a tenth of their replies lost, 5 of them
flapping, for minutes on end. Ends with the masters' descriptors, threads and memory
where they were once warm, and none of them stuck.

    devices_soak.py BUILD_DIR [--minutes M] [--devices N] [--flapping F] [--drop P]

The master takes one device per session (one quorvik-headless each). The devices are
one quorvik-sim serving a site file of N power meters, one per port of 127.0.0.1. Between
each master and its device sits a proxy of this script that forwards every request and
drops a share P of the replies (whole frames, by a seeded random source). The first F
proxies flap: up 20 s, then down 5 s (their connections closed, their port refusing),
so those masters go lost and reconnect by themselves.

Each master reads 6 float32 tags every 100 ms, one call in flight, with a 300 ms
time-out. Checked at the end: every master's descriptors and threads as they were after
the first minute (the warm figure; a third of a shorter run), its VmRSS within 8 MiB of it; no call took longer than
its time-out allows; and every master read a value in the last 10 s (a flapping one once
its device was back up). Exit status 1 when any of these fails."""
import argparse
import asyncio
import json
import os
import random
import socket
import struct
import sys
import tempfile
import time
from pathlib import Path

TAGS = [{"name": f"V{i}", "address": 2999 + 2 * i, "type": "float32"} for i in range(6)]
TIMEOUT_MS = 300
PERIOD_S = 0.1
UP_S, DOWN_S = 20.0, 5.0
RSS_SLACK_KB = 8 * 1024
# A read_tags call waits at most its time-out (retries 0), plus the host's own turn;
# longer is a stuck call.
CALL_LIMIT_S = TIMEOUT_MS / 1000 + 2.0


def record(figure, value, unit, target):
    """One figure for bench/all.sh's table (bench/support/bench_result.hpp has the form)."""
    out = os.environ.get("QUORVIK_BENCH_OUT")
    if not out:
        return
    line = {"bench": "soak_devices", "figure": figure, "value": value, "unit": unit,
            **({"target": target} if target else {}), "load": round(os.getloadavg()[0], 2)}
    with open(out, "a", encoding="utf-8") as fh:
        fh.write(json.dumps(line) + "\n")


def free_ports(n):
    socks = [socket.socket() for _ in range(n)]
    for s in socks:
        s.bind(("127.0.0.1", 0))
    ports = [s.getsockname()[1] for s in socks]
    for s in socks:
        s.close()
    return ports


def figures(pid):
    """Open descriptors, threads and VmRSS (kB) of a process."""
    fds = len(os.listdir(f"/proc/{pid}/fd"))
    threads = rss = 0
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("Threads:"):
            threads = int(line.split()[1])
        elif line.startswith("VmRSS:"):
            rss = int(line.split()[1])
    return fds, threads, rss


class Proxy:
    """One device's way in: forwards requests, drops a share of the replies, may flap."""

    def __init__(self, index, listen_port, device_port, drop, rng):
        self.index, self.listen_port, self.device_port = index, listen_port, device_port
        self.drop, self.rng = drop, rng
        self.server = None
        self.links = set()
        self.replies = self.dropped = 0

    async def up(self):
        self.server = await asyncio.start_server(self.serve, "127.0.0.1", self.listen_port, reuse_address=True)

    async def down(self):
        self.server.close()
        await self.server.wait_closed()
        for w in list(self.links):
            w.close()
        self.links.clear()

    async def serve(self, reader, writer):
        try:
            dev_reader, dev_writer = await asyncio.open_connection("127.0.0.1", self.device_port)
        except OSError:
            writer.close()
            return
        self.links.update({writer, dev_writer})

        async def requests():
            while data := await reader.read(4096):
                dev_writer.write(data)
                await dev_writer.drain()

        async def replies():
            while True:
                head = await dev_reader.readexactly(6)
                length = struct.unpack(">H", head[4:6])[0]
                body = await dev_reader.readexactly(length)
                self.replies += 1
                if self.rng.random() < self.drop:
                    self.dropped += 1
                    continue
                writer.write(head + body)
                await writer.drain()

        tasks = [asyncio.ensure_future(requests()), asyncio.ensure_future(replies())]
        try:
            await asyncio.wait(tasks, return_when=asyncio.FIRST_COMPLETED)
        except Exception:
            pass
        for t in tasks:
            t.cancel()
        await asyncio.gather(*tasks, return_exceptions=True)
        for w in (writer, dev_writer):
            self.links.discard(w)
            w.close()


class Master:
    """One quorvik-headless with one session, polled as the page polls."""

    def __init__(self, index, headless, port, flapping):
        self.index, self.headless, self.port, self.flapping = index, headless, port, flapping
        self.ok = self.failed = 0
        self.slowest = 0.0
        self.last_ok = 0.0
        self.warm = None
        self.states = {}
        self.state = "connecting"
        self.next_id = 1
        self.waiting = {}

    async def start(self):
        self.proc = await asyncio.create_subprocess_exec(
            self.headless, stdin=asyncio.subprocess.PIPE, stdout=asyncio.subprocess.PIPE,
            stderr=asyncio.subprocess.DEVNULL, limit=1 << 24)
        self.reading = asyncio.ensure_future(self.read_lines())
        config = {"ip": "127.0.0.1", "port": self.port, "unit_id": 1, "timeout_ms": TIMEOUT_MS,
                  "auto_reconnect": True, "reconnect_max_s": 2}
        reply = await self.call("connect", {"config": config}, 10)
        if "ok" not in reply:
            raise RuntimeError(f"master {self.index}: connect: {reply}")

    async def read_lines(self):
        while line := await self.proc.stdout.readline():
            msg = json.loads(line)
            if msg.get("event") == "connection-state":
                state = msg["payload"]["state"]
                self.states[state] = self.states.get(state, 0) + 1
                self.state = state
            elif "id" in msg and msg["id"] in self.waiting:
                self.waiting.pop(msg["id"]).set_result(msg)

    async def call(self, cmd, args, limit):
        i = self.next_id
        self.next_id += 1
        done = asyncio.get_running_loop().create_future()
        self.waiting[i] = done
        self.proc.stdin.write((json.dumps({"id": i, "cmd": cmd, "args": args}) + "\n").encode())
        await self.proc.stdin.drain()
        return await asyncio.wait_for(done, limit)

    async def poll(self, until):
        while time.monotonic() < until:
            t0 = time.monotonic()
            try:
                reply = await self.call("read_tags", {"tags": TAGS}, 30)
            except asyncio.TimeoutError:
                reply = {"err": "no reply within 30 s"}
            took = time.monotonic() - t0
            self.slowest = max(self.slowest, took)
            if "ok" in reply and all(v is not None for v in reply["ok"]):
                self.ok += 1
                self.last_ok = time.monotonic()
            else:
                self.failed += 1
            await asyncio.sleep(max(0.0, PERIOD_S - took))

    async def stop(self):
        self.proc.stdin.close()
        try:
            await asyncio.wait_for(self.proc.wait(), 10)
        except asyncio.TimeoutError:
            self.proc.kill()
            await self.proc.wait()
        self.reading.cancel()


async def flap(proxy, until):
    while True:
        await asyncio.sleep(UP_S)
        if time.monotonic() + DOWN_S + 15 > until:
            return  # the last stretch stays up, so a stuck master shows
        await proxy.down()
        await asyncio.sleep(DOWN_S)
        await proxy.up()


async def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--minutes", type=float, default=30)
    ap.add_argument("--devices", type=int, default=50)
    ap.add_argument("--flapping", type=int, default=5)
    ap.add_argument("--drop", type=float, default=0.10)
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    build = Path(a.build)
    seconds = a.minutes * 60
    if seconds < 45:
        sys.exit("devices_soak: at least 0.75 minutes")
    # The warm figures: after the first minute (a third of a short run), once every
    # session has connected, read and reconnected at least once.
    warm_s = min(60.0, seconds / 3)

    ports = free_ports(2 * a.devices)
    device_ports, proxy_ports = ports[: a.devices], ports[a.devices:]
    site = {"devices": [{"template": "pm5560", "unit": 1, "port": p} for p in device_ports]}
    site_file = tempfile.NamedTemporaryFile("w", suffix=".json", delete=False)
    json.dump(site, site_file)
    site_file.close()
    sim = await asyncio.create_subprocess_exec(
        str(build / "quorvik-sim"), "--site", site_file.name, "--bind", "127.0.0.1", "--interval", "100", "--quiet",
        stderr=asyncio.subprocess.DEVNULL)
    # The sim listens once every port takes a connection.
    deadline = time.monotonic() + 20
    for p in device_ports:
        while True:
            try:
                socket.create_connection(("127.0.0.1", p), 1).close()
                break
            except OSError:
                if time.monotonic() > deadline:
                    sys.exit(f"devices_soak: quorvik-sim does not listen on {p}")
                await asyncio.sleep(0.05)

    rng = random.Random(a.seed)
    proxies = [Proxy(i, proxy_ports[i], device_ports[i], a.drop, random.Random(rng.random())) for i in range(a.devices)]
    for p in proxies:
        await p.up()
    masters = [Master(i, str(build / "quorvik-headless"), proxy_ports[i], i < a.flapping) for i in range(a.devices)]
    await asyncio.gather(*(m.start() for m in masters))

    start = time.monotonic()
    until = start + seconds
    print(f"devices_soak: {a.devices} devices, {a.flapping} flapping, {a.drop:.0%} of replies dropped, "
          f"{a.minutes:g} min", flush=True)
    work = [asyncio.ensure_future(m.poll(until)) for m in masters]
    work += [asyncio.ensure_future(flap(p, until)) for p in proxies[: a.flapping]]

    async def connected_figures(m):
        """A master's figures while its session is connected: between a loss and the
        reconnect it holds one socket fewer, which is no leak."""
        for _ in range(50):
            if m.state == "connected":
                return figures(m.proc.pid)
            await asyncio.sleep(0.1)
        return figures(m.proc.pid)

    async def table(label):
        fig = await asyncio.gather(*(connected_figures(m) for m in masters))
        fds = sorted({f[0] for f in fig})
        thr = sorted({f[1] for f in fig})
        rss = [f[2] for f in fig]
        print(f"{label:>8}  reads ok {sum(m.ok for m in masters):>8}  failed {sum(m.failed for m in masters):>7}  "
              f"replies dropped {sum(p.dropped for p in proxies):>6}/{sum(p.replies for p in proxies):<8} "
              f"fds {fds}  threads {thr}  VmRSS kB {min(rss)}..{max(rss)}", flush=True)
        return fig

    await asyncio.sleep(warm_s)
    warm = await table("warm")
    samples = 10
    for k in range(1, samples + 1):
        await asyncio.sleep(max(0.0, start + warm_s + k * (seconds - warm_s) / samples - time.monotonic() - 1))
        if k < samples:
            await table(f"{(time.monotonic() - start) / 60:.1f} min")
    await asyncio.gather(*work)
    now = time.monotonic()
    end = await table("end")

    faults = []
    for m, w, e in zip(masters, warm, end):
        if e[0] != w[0] or e[1] != w[1]:
            faults.append(f"master {m.index}: descriptors {w[0]} -> {e[0]}, threads {w[1]} -> {e[1]}")
        if e[2] - w[2] > RSS_SLACK_KB:
            faults.append(f"master {m.index}: VmRSS {w[2]} -> {e[2]} kB")
        if m.slowest > CALL_LIMIT_S:
            faults.append(f"master {m.index}: a read_tags call took {m.slowest:.1f} s")
        if now - m.last_ok > 10:
            faults.append(f"master {m.index}{' (flapping)' if m.flapping else ''}: no value read in the last "
                          f"{now - m.last_ok:.0f} s (states {m.states})")
    stuck = sum(1 for m in masters if now - m.last_ok > 10)
    record("masters' descriptors, end - warm (largest)", max(abs(e[0] - w[0]) for w, e in zip(warm, end)), "", "0")
    record("masters' threads, end - warm (largest)", max(abs(e[1] - w[1]) for w, e in zip(warm, end)), "", "0")
    record("masters' VmRSS, end - warm (largest)", max(e[2] - w[2] for w, e in zip(warm, end)), "kB",
           f"<= {RSS_SLACK_KB} kB")
    record("slowest read_tags call", round(max(m.slowest for m in masters), 3), "s", f"< {CALL_LIMIT_S} s")
    record("masters stuck (no value in the last 10 s)", stuck, "", "0")
    record("replies dropped", round(100 * sum(p.dropped for p in proxies) / max(1, sum(p.replies for p in proxies)), 1),
           "%", "")
    flapped = [m.states for m in masters[: a.flapping]]
    print(f"flapping masters' states: {flapped}")
    print(f"slowest call {max(m.slowest for m in masters):.2f} s; reads ok {sum(m.ok for m in masters)}, "
          f"failed {sum(m.failed for m in masters)}")

    await asyncio.gather(*(m.stop() for m in masters))
    for p in proxies:
        if p.server.is_serving():
            await p.down()
    sim.terminate()
    await sim.wait()
    os.unlink(site_file.name)
    if faults:
        print("\n".join(["FAILED:"] + faults))
        return 1
    print("devices_soak: descriptors, threads and memory flat, no master stuck")
    return 0


if __name__ == "__main__":
    sys.exit(asyncio.run(main()))
