#!/usr/bin/python3
"""pymodbus's own RTU client against the same slave, as a reference for the benchmark.

    pymodbus_rtu_rate.py PORT REGISTERS CALLS

Reads REGISTERS holding registers from unit 1 CALLS times on one connection at 115200
8N1 and prints "calls_per_s X median_us Y".
"""
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "peers"))
import rtu_peer_support  # noqa: E402

rtu_peer_support.install_serial_asyncio()

from pymodbus.client import ModbusSerialClient  # noqa: E402
from pymodbus.framer.rtu_framer import ModbusRtuFramer  # noqa: E402


def main():
    port, registers, calls = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    client = ModbusSerialClient(port, framer=ModbusRtuFramer, baudrate=115200, timeout=1, retries=0)
    if not client.connect():
        print("connect failed", flush=True)
        return 1
    latency = []
    start = time.perf_counter()
    for _ in range(calls):
        t0 = time.perf_counter()
        r = client.read_holding_registers(0, registers, slave=1)
        latency.append((time.perf_counter() - t0) * 1e6)
        if r.isError():
            print("read failed:", r, flush=True)
            return 1
    seconds = time.perf_counter() - start
    print("calls_per_s %.1f median_us %.1f" % (calls / seconds, statistics.median(latency)), flush=True)
    client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
