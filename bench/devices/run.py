#!/usr/bin/python3
"""Many devices through one quorvik-headless: 50 simulated devices (one quorvik-sim
each, on loopback ports) polled every 100 ms with 20 tags each; then 5 of them killed.

    run.py BUILD_DIR [--devices 50] [--interval-ms 100] [--seconds 20] [--after-seconds 15]

Each device is polled on its own schedule, as the window's poll timers do: a poll is due
every interval and is sent when due, or when the previous one has answered if that is
later. Lateness is how long a poll waited past its due time; frame time from sending
read_tags to its answer. Also the headless process's CPU (one core = 100 %) and PSS.
Figures go to $QUORVIK_BENCH_OUT (bench "devices"); the run is bounded by its phases
plus a few seconds to start and stop.
"""
import argparse
import asyncio
import json
import os
import signal
import socket
import subprocess
import sys
import time

BENCH = "devices"
# 16 float32 gauges and 4 words: the power meter's 36 registers, one request per poll.
TAGS = [{"name": f"g{i}", "address": 2999 + 2 * i, "type": "float32"} for i in range(16)] + [
    {"name": f"w{i}", "address": 3031 + i, "type": "uint16"} for i in range(4)]


def record(figure, value, unit, target=None):
    line = {"bench": BENCH, "figure": figure, "value": value, "unit": unit}
    if target:
        line["target"] = target
    line["load"] = round(os.getloadavg()[0], 2)
    print(f"{figure}: {value:.2f} {unit}" + (f" (target {target})" if target else ""), flush=True)
    path = os.environ.get("QUORVIK_BENCH_OUT")
    if path:
        with open(path, "a", encoding="utf-8") as out:
            out.write(json.dumps(line) + "\n")


def free_ports(n):
    socks, ports = [], []
    for _ in range(n):
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        socks.append(s)
        ports.append(s.getsockname()[1])
    for s in socks:
        s.close()
    return ports


def wait_listening(port, limit=10.0):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        try:
            with socket.create_connection(("127.0.0.1", port), timeout=0.2):
                return True
        except OSError:
            time.sleep(0.02)
    return False


def p99(values):
    if not values:
        return float("nan")
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(len(ordered) * 0.99))]


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat", encoding="ascii") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def pss_mib(pid):
    with open(f"/proc/{pid}/smaps_rollup", encoding="ascii") as f:
        for line in f:
            if line.startswith("Pss:"):
                return int(line.split()[1]) / 1024
    return float("nan")


class Headless:
    def __init__(self, proc):
        self.proc = proc
        self.next_id = 0
        self.waiting = {}

    async def call(self, cmd, args):
        self.next_id += 1
        future = asyncio.get_running_loop().create_future()
        self.waiting[self.next_id] = future
        self.proc.stdin.write((json.dumps({"id": self.next_id, "cmd": cmd, "args": args}) + "\n").encode())
        return await future

    async def read_replies(self):
        while True:
            line = await self.proc.stdout.readline()
            if not line:
                return
            msg = json.loads(line)
            future = self.waiting.pop(msg.get("id"), None) if "id" in msg else None
            if future and not future.done():
                future.set_result(msg)


class Device:
    def __init__(self, name):
        self.name = name
        self.lateness = []  # ms, per phase
        self.frames = []
        self.failures = 0


async def poll(host, device, interval, until):
    due = time.monotonic()
    while due < until:
        now = time.monotonic()
        if now < due:
            await asyncio.sleep(due - now)
        sent = time.monotonic()
        reply = await host.call("read_tags", {"device": device.name, "tags": TAGS})
        answered = time.monotonic()
        device.lateness.append((sent - due) * 1000)
        device.frames.append((answered - sent) * 1000)
        if "err" in reply:
            device.failures += 1
        due += interval


def phase_figures(devices, label):
    lateness = [p99(d.lateness) for d in devices]
    frames = [x for d in devices for x in d.frames]
    record(f"{label}: poll lateness p99, worst device", max(lateness), "ms", "< 20 ms")
    record(f"{label}: frame time p99", p99(frames), "ms", "< 50 ms")
    record(f"{label}: polls per device per second",
           sum(len(d.frames) for d in devices) / len(devices) / max(1e-9, PHASE_SECONDS[label]), "/s")
    record(f"{label}: failed polls", sum(d.failures for d in devices), "polls", "0")


PHASE_SECONDS = {}


async def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--devices", type=int, default=50)
    ap.add_argument("--interval-ms", type=int, default=100)
    ap.add_argument("--seconds", type=float, default=20)
    ap.add_argument("--after-seconds", type=float, default=15)
    opts = ap.parse_args()
    interval = opts.interval_ms / 1000
    ports = free_ports(opts.devices)
    sims = [subprocess.Popen([f"{opts.build}/quorvik-sim", "--template", "pm5560", "--port", str(p), "--bind",
                              "127.0.0.1", "--seed", str(i), "--quiet"], stdin=subprocess.DEVNULL)
            for i, p in enumerate(ports)]
    proc = None
    try:
        if not all(wait_listening(p) for p in ports):
            print("a simulated device did not come up", file=sys.stderr)
            return 1
        proc = await asyncio.create_subprocess_exec(f"{opts.build}/quorvik-headless", stdin=asyncio.subprocess.PIPE,
                                                    stdout=asyncio.subprocess.PIPE, limit=1 << 24)
        host = Headless(proc)
        reader = asyncio.ensure_future(host.read_replies())
        devices = [Device(f"dev{i}") for i in range(opts.devices)]
        for d, p in zip(devices, ports):
            reply = await host.call("connect", {"device": d.name, "config": {
                "ip": "127.0.0.1", "port": p, "timeout_ms": 1000, "reconnect_max_s": 2}})
            if "err" in reply:
                print(f"{d.name}: {reply['err']}", file=sys.stderr)
                return 1

        # All of them.
        PHASE_SECONDS["50 devices"] = opts.seconds
        cpu0, t0 = cpu_seconds(proc.pid), time.monotonic()
        until = t0 + opts.seconds
        await asyncio.gather(*(poll(host, d, interval, until) for d in devices))
        cpu = (cpu_seconds(proc.pid) - cpu0) / (time.monotonic() - t0) * 100
        record("50 devices: headless CPU, average", cpu, "% of a core", "< 100 % of a core")
        record("50 devices: headless PSS", pss_mib(proc.pid), "MiB", "< 400 MiB")
        phase_figures(devices, "50 devices")

        # Five killed; the others' lateness is measured while those are lost.
        for sim in sims[:5]:
            sim.kill()
        kept = devices[5:]
        for d in devices:
            d.lateness, d.frames, d.failures = [], [], 0
        label = f"{len(kept)} devices with 5 killed"
        PHASE_SECONDS[label] = opts.after_seconds
        until = time.monotonic() + opts.after_seconds
        await asyncio.gather(*(poll(host, d, interval, until) for d in devices))
        phase_figures(kept, label)
        record(f"{label}: polls of the killed that failed", sum(d.failures for d in devices[:5]), "polls")
        proc.stdin.close()
        await asyncio.wait_for(proc.wait(), 10)
        reader.cancel()
        return 0
    finally:
        if proc and proc.returncode is None:
            proc.kill()
        for sim in sims:
            sim.send_signal(signal.SIGTERM)
        for sim in sims:
            try:
                sim.wait(5)
            except subprocess.TimeoutExpired:
                sim.kill()


if __name__ == "__main__":
    sys.exit(asyncio.run(main()))
