#!/usr/bin/python3
"""Independent Modbus TCP slave for the master's tests, on Debian's pymodbus 3.0.

    pymodbus_slave.py PLAN_JSON [LIFETIME_SECONDS [PORT [HOST]]]

PLAN_JSON places known values before serving:
    {"holding": [ITEM, ...], "input": [ITEM, ...], "coils": [BITS, ...], "discrete": [BITS, ...],
     "refuse": [16]}
    ITEM: {"at": 10, "words": [1, 2]}                       raw register words
          {"at": 20, "type": "float32", "order": "little", "value": 230.5}
    BITS: {"at": 0, "bits": [1, 0, 1]}
    refuse: function codes answered with exception 01 (Illegal Function)
    units: {"1": PLAN, "2": PLAN}: serve only these unit ids, each from its own plan (a
           gateway's units); without it every unit id is answered from the one plan
    identity: {"VendorName": "...", "ProductCode": "...", ...}, what functions 43/14 and 17 tell
Typed values (int16, uint16, int32, uint32, float32, int64, uint64, float64; a 64-bit
integer's value may be given as decimal text) are laid out by pymodbus's own payload
builder, independently of the program under test. Orders: big (AB CD), little (CD AB),
swapped (BA DC), little_swapped (DC BA); a one-register value is the same in every order.

It listens on HOST (default 127.0.0.1, a loopback address) on PORT, or on a port the system
picks (PORT 0), and prints "listening PORT"
once it accepts connections; every register write it receives prints "write START W1 W2 ...",
every coil write "coils START B1 B2 ...".
It exits by itself after LIFETIME_SECONDS (default 60), or when stdin closes.
"""
import asyncio
import json
import logging
import sys

# Debian's pymodbus imports the serial-port asyncio module for its serial server even
# when only TCP is used, and does not depend on the package that has it: stand in.
import rtu_peer_support  # noqa: E402

rtu_peer_support.install_serial_asyncio()

# Importing pymodbus configures the root logger; keep stdout for our lines only.
from pymodbus.constants import Endian
from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext
from pymodbus.device import ModbusDeviceIdentification
from pymodbus.payload import BinaryPayloadBuilder
from pymodbus.server.async_io import ModbusConnectedRequestHandler, ModbusTcpServer

logging.getLogger().setLevel(logging.CRITICAL)
logging.getLogger("pymodbus").setLevel(logging.CRITICAL)

# (word order, byte order) for the payload builder.
ORDERS = {
    "big": (Endian.Big, Endian.Big),
    "little": (Endian.Little, Endian.Big),
    "swapped": (Endian.Big, Endian.Little),
    "little_swapped": (Endian.Little, Endian.Little),
}
ADDERS = {
    "int16": "add_16bit_int", "uint16": "add_16bit_uint", "int32": "add_32bit_int", "uint32": "add_32bit_uint",
    "float32": "add_32bit_float", "int64": "add_64bit_int", "uint64": "add_64bit_uint", "float64": "add_64bit_float",
}


def words_of(item_type, order, value):
    word_order, byte_order = ORDERS[order]
    if item_type.endswith("16"):
        byte_order = Endian.Big  # one register reads the same in every order

    builder = BinaryPayloadBuilder(byteorder=byte_order, wordorder=word_order)
    getattr(builder, ADDERS[item_type])(int(value) if "int" in item_type else float(value))
    # to_registers() reads the payload back with the byte order; the wire carries its bytes.
    payload = builder.to_string()
    return [int.from_bytes(payload[i:i + 2], "big") for i in range(0, len(payload), 2)]


class LoggingBlock(ModbusSequentialDataBlock):
    """A block that reports every write on stdout under its label."""

    label = "write"

    def setValues(self, address, values):  # noqa: N802 (pymodbus's name)
        if not isinstance(values, list):
            values = [values]
        super().setValues(address, values)
        print(self.label, address, *[int(v) for v in values], flush=True)


class CoilBlock(LoggingBlock):
    label = "coils"


def build_block(cls, items):
    block = cls(0, [0] * 65536)
    for item in items:
        if "words" in item:
            words = item["words"]
        elif "bits" in item:
            words = [bool(b) for b in item["bits"]]
        else:
            words = words_of(item["type"], item.get("order", "big"), item["value"])
        ModbusSequentialDataBlock.setValues(block, item["at"], words)
    return block


def slave_context(plan):
    return ModbusSlaveContext(
        hr=build_block(LoggingBlock, plan.get("holding", [])),
        ir=build_block(ModbusSequentialDataBlock, plan.get("input", [])),
        co=build_block(CoilBlock, plan.get("coils", [])),
        di=build_block(ModbusSequentialDataBlock, plan.get("discrete", [])),
        zero_mode=True,
    )


def server_context(plan):
    if "units" in plan:
        return ModbusServerContext(slaves={int(u): slave_context(p) for u, p in plan["units"].items()}, single=False)
    return ModbusServerContext(slaves=slave_context(plan), single=True)


def refuse_functions(server, plan):
    """Functions the plan refuses get the decoder's Illegal Function answer."""
    lookup = server.decoder._ServerDecoder__lookup  # pylint: disable=protected-access
    for code in plan.get("refuse", []):
        lookup.pop(code, None)


class Handler(ModbusConnectedRequestHandler):
    """The server stores itself on its handler class: one subclass per server."""


async def main():
    plan = json.loads(sys.argv[1]) if len(sys.argv) > 1 else {}
    lifetime = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    wanted_port = int(sys.argv[3]) if len(sys.argv) > 3 else 0
    host = sys.argv[4] if len(sys.argv) > 4 else "127.0.0.1"
    context = server_context(plan)
    identity = ModbusDeviceIdentification(info_name=plan["identity"]) if "identity" in plan else None
    server = ModbusTcpServer(context, address=(host, wanted_port), handler=Handler, identity=identity)
    refuse_functions(server, plan)
    await serve_until_done(server, lifetime)


async def serve_until_done(server, lifetime):
    """Prints "listening PORT" once the server accepts, then serves until the lifetime
    ends or stdin closes."""
    serving = asyncio.ensure_future(server.serve_forever())
    await asyncio.wait_for(server.serving, timeout=10)
    port = server.server.sockets[0].getsockname()[1]
    print("listening", port, flush=True)

    loop = asyncio.get_running_loop()
    stdin_closed = loop.run_in_executor(None, sys.stdin.read)
    await asyncio.wait([serving, stdin_closed], timeout=lifetime, return_when=asyncio.FIRST_COMPLETED)


def run_and_exit(main_coroutine):
    try:
        asyncio.run(main_coroutine)
    except KeyboardInterrupt:
        pass
    # Leave at once: pending handler tasks and the stdin reader thread need no teardown.
    sys.stdout.flush()
    import os
    os._exit(0)


if __name__ == "__main__":
    run_and_exit(main())
