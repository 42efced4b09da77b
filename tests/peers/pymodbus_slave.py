#!/usr/bin/python3
"""Independent Modbus TCP slave for the master's tests, on Debian's pymodbus 3.0.

    pymodbus_slave.py PLAN_JSON [LIFETIME_SECONDS]

PLAN_JSON places known values before serving:
    {"holding": [ITEM, ...], "input": [ITEM, ...]}
    ITEM: {"at": 10, "words": [1, 2]}                       raw register words
          {"at": 20, "type": "float32", "order": "little", "value": 230.5}
Typed values are laid out here with Python's struct, independently of the program
under test. Orders: big (AB CD), little (CD AB, 64-bit: Q1 Q0 Q3 Q2), swapped (BA DC).

It listens on 127.0.0.1 on a port the system picks and prints "listening PORT" once it
accepts connections; every register write it receives prints "write START W1 W2 ...".
It exits by itself after LIFETIME_SECONDS (default 60), or when stdin closes.
"""
import asyncio
import json
import logging
import struct
import sys

# Debian's pymodbus imports the serial-port asyncio module for its serial server even
# when only TCP is used, and does not depend on the package that has it: stand in.
import rtu_peer_support  # noqa: E402

rtu_peer_support.install_serial_asyncio()

# Importing pymodbus configures the root logger; keep stdout for our lines only.
from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.server.async_io import ModbusConnectedRequestHandler, ModbusTcpServer

logging.getLogger().setLevel(logging.CRITICAL)
logging.getLogger("pymodbus").setLevel(logging.CRITICAL)

FORMATS = {"int16": ">h", "uint16": ">H", "int32": ">i", "float32": ">f", "float64": ">d"}


def words_of(item_type, order, value):
    packed = struct.pack(FORMATS[item_type], int(value) if "int" in item_type else value)
    words = [int.from_bytes(packed[i:i + 2], "big") for i in range(0, len(packed), 2)]
    if len(words) == 1:
        return words
    if order == "big":
        return words
    if order == "little":
        # Words swap within each 32-bit half; the halves keep their order.
        out = []
        for i in range(0, len(words), 2):
            out += [words[i + 1], words[i]]
        return out
    if order == "swapped":
        return [((w & 0xFF) << 8) | (w >> 8) for w in words]
    raise ValueError("unknown order " + order)


class LoggingBlock(ModbusSequentialDataBlock):
    """Holding registers that report every write on stdout."""

    def setValues(self, address, values):  # noqa: N802 (pymodbus's name)
        if not isinstance(values, list):
            values = [values]
        super().setValues(address, values)
        print("write", address, *values, flush=True)


def build_block(cls, items):
    block = cls(0, [0] * 65536)
    for item in items:
        if "words" in item:
            words = item["words"]
        else:
            words = words_of(item["type"], item.get("order", "big"), item["value"])
        ModbusSequentialDataBlock.setValues(block, item["at"], words)
    return block


class Handler(ModbusConnectedRequestHandler):
    """The server stores itself on its handler class: one subclass per server."""


async def main():
    plan = json.loads(sys.argv[1]) if len(sys.argv) > 1 else {}
    lifetime = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    slave = ModbusSlaveContext(
        hr=build_block(LoggingBlock, plan.get("holding", [])),
        ir=build_block(ModbusSequentialDataBlock, plan.get("input", [])),
        zero_mode=True,
    )
    context = ModbusServerContext(slaves=slave, single=True)
    server = ModbusTcpServer(context, address=("127.0.0.1", 0), handler=Handler)
    serving = asyncio.ensure_future(server.serve_forever())
    await asyncio.wait_for(server.serving, timeout=10)
    port = server.server.sockets[0].getsockname()[1]
    print("listening", port, flush=True)

    loop = asyncio.get_running_loop()
    stdin_closed = loop.run_in_executor(None, sys.stdin.read)
    await asyncio.wait([serving, stdin_closed], timeout=lifetime, return_when=asyncio.FIRST_COMPLETED)


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
    # Leave at once: pending handler tasks and the stdin reader thread need no teardown.
    sys.stdout.flush()
    import os
    os._exit(0)
