#!/usr/bin/python3
"""A Modbus TCP peer for the scanner's tests, on Debian's pymodbus 3.0.

    pymodbus_scan_peer.py PLAN_JSON [LIFETIME_SECONDS [HOST [PORT]]]

PLAN_JSON, besides the register plan of pymodbus_slave.py (served alike at every unit):
    {"units": [1, 3],            units served; absent: every unit answers
     "identity": {"VendorName": "Acme", "ProductCode": "PM-100", "MajorMinorRevision": "1.2"}}
It listens on HOST (default 127.0.0.1) on PORT (default 0: one the system picks) and prints
"listening PORT" once it accepts connections; it exits after LIFETIME_SECONDS (default 60), or when stdin closes.
"""
import asyncio
import json
import logging
import os
import sys

import rtu_peer_support  # noqa: E402

rtu_peer_support.install_serial_asyncio()

from pymodbus.datastore import ModbusServerContext  # noqa: E402
from pymodbus.device import ModbusDeviceIdentification  # noqa: E402
from pymodbus.server.async_io import ModbusConnectedRequestHandler, ModbusTcpServer  # noqa: E402

from pymodbus_slave import slave_context  # noqa: E402

logging.getLogger().setLevel(logging.CRITICAL)
logging.getLogger("pymodbus").setLevel(logging.CRITICAL)


class Handler(ModbusConnectedRequestHandler):
    """The server stores itself on its handler class: one subclass per server."""


async def main():
    plan = json.loads(sys.argv[1]) if len(sys.argv) > 1 else {}
    lifetime = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    host = sys.argv[3] if len(sys.argv) > 3 else "127.0.0.1"
    port = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    # Other units: pymodbus drops their frames before it looks them up, so they stay
    # silent; raw_scan_peer.py plays the gateway that answers 0B.
    if "units" in plan:
        context = ModbusServerContext(slaves={u: slave_context(plan) for u in plan["units"]}, single=False)
    else:
        context = ModbusServerContext(slaves=slave_context(plan), single=True)
    identity = None
    if "identity" in plan:
        identity = ModbusDeviceIdentification(info_name=plan["identity"])
    server = ModbusTcpServer(context, identity=identity, address=(host, port), handler=Handler,
                             ignore_missing_slaves=True)
    serving = asyncio.ensure_future(server.serve_forever())
    await asyncio.wait_for(server.serving, timeout=10)
    print("listening", server.server.sockets[0].getsockname()[1], flush=True)
    stdin_closed = asyncio.get_running_loop().run_in_executor(None, sys.stdin.read)
    await asyncio.wait([serving, stdin_closed], timeout=lifetime, return_when=asyncio.FIRST_COMPLETED)


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
    sys.stdout.flush()
    os._exit(0)
