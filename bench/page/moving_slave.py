#!/usr/bin/python3
"""A Modbus TCP slave whose float32 values move, for the page's poll benchmark.

    moving_slave.py COUNT PERIOD_MS LIFETIME_S

Holds COUNT float32 values (big-endian, two registers each) from register 0 on, and
every PERIOD_MS adds 0.1 to each, so every poll sees every value change. Listens on
127.0.0.1 on a port the system picks, prints "listening PORT" once it accepts
connections, and exits by itself after LIFETIME_S or when stdin closes.
"""
import asyncio
import logging
import os
import struct
import sys
import types

# Debian's pymodbus imports the serial-port asyncio module even for TCP only.
if "serial_asyncio" not in sys.modules:
    try:
        import serial_asyncio  # noqa: F401
    except ImportError:
        _stub = types.ModuleType("serial_asyncio")
        _stub.create_serial_connection = None
        sys.modules["serial_asyncio"] = _stub

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server.async_io import ModbusConnectedRequestHandler, ModbusTcpServer

logging.getLogger().setLevel(logging.CRITICAL)
logging.getLogger("pymodbus").setLevel(logging.CRITICAL)


class Handler(ModbusConnectedRequestHandler):
    """The server stores itself on its handler class: one subclass per server."""


def words(values):
    out = []
    for v in values:
        hi, lo = struct.unpack(">HH", struct.pack(">f", v))
        out += [hi, lo]
    return out


async def main():
    count, period_ms, lifetime = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
    block = ModbusSequentialDataBlock(0, [0] * 65536)
    slave = ModbusSlaveContext(hr=block, zero_mode=True)
    server = ModbusTcpServer(ModbusServerContext(slaves=slave, single=True), address=("127.0.0.1", 0), handler=Handler)
    serving = asyncio.ensure_future(server.serve_forever())
    await asyncio.wait_for(server.serving, timeout=10)
    print("listening", server.server.sockets[0].getsockname()[1], flush=True)

    async def move():
        step = 0
        while True:
            block.setValues(0, words([100.0 + i + step * 0.1 for i in range(count)]))
            step += 1
            await asyncio.sleep(period_ms / 1000)

    mover = asyncio.ensure_future(move())
    stdin_closed = asyncio.get_running_loop().run_in_executor(None, sys.stdin.read)
    await asyncio.wait([serving, mover, stdin_closed], timeout=lifetime, return_when=asyncio.FIRST_COMPLETED)


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
    sys.stdout.flush()
    os._exit(0)
