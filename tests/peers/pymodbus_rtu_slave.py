#!/usr/bin/python3
"""Independent Modbus RTU slave for the master's tests: pymodbus 3.0's serial server.

    pymodbus_rtu_slave.py PORT PLAN_JSON [LIFETIME_SECONDS]

PLAN_JSON is that of pymodbus_slave.py, with "unit" (default 1): the one unit id this
slave answers (or "units" as in pymodbus_slave.py, several units on the line, each from
its own plan); requests for other units go unanswered, as on a shared bus; and "baud"
(default 9600). It serves the pseudo-terminal PORT at that rate and 8N1, prints
"serving" once the port is open, and prints "write START W1 W2 ..." for every register
write it receives. It exits after LIFETIME_SECONDS (default 60) or when stdin closes.
"""
import asyncio
import json
import logging
import os
import sys

import rtu_peer_support

rtu_peer_support.install_serial_asyncio()

from pymodbus.datastore import ModbusServerContext  # noqa: E402
from pymodbus.framer.rtu_framer import ModbusRtuFramer  # noqa: E402
from pymodbus.server.async_io import ModbusSerialServer  # noqa: E402

from pymodbus.pdu import ModbusExceptions  # noqa: E402

from pymodbus_slave import server_context, slave_context  # noqa: E402

logging.getLogger().setLevel(logging.CRITICAL)
logging.getLogger("pymodbus").setLevel(logging.CRITICAL)


def refuse_after_decoding(server, plan):
    """The RTU framer finds a request's end through its function's decoder, so a refused
    function keeps its decoder and is answered Illegal Function instead of executed."""
    lookup = server.decoder._ServerDecoder__lookup  # pylint: disable=protected-access
    for code in plan.get("refuse", []):
        if code in lookup:
            lookup[code] = type(f"Refused{code}", (lookup[code],),
                                {"execute": lambda self, _context: self.doException(ModbusExceptions.IllegalFunction)})


async def main():
    port = sys.argv[1]
    plan = json.loads(sys.argv[2]) if len(sys.argv) > 2 else {}
    lifetime = float(sys.argv[3]) if len(sys.argv) > 3 else 60.0
    if "units" in plan:
        context = server_context(plan)
    else:
        context = ModbusServerContext(slaves={plan.get("unit", 1): slave_context(plan)}, single=False)
    server = ModbusSerialServer(context, framer=ModbusRtuFramer, port=port, baudrate=plan.get("baud", 9600), bytesize=8,
                                parity="N", stopbits=1, timeout=1)
    refuse_after_decoding(server, plan)
    await server.start()
    print("serving", flush=True)
    loop = asyncio.get_running_loop()
    stdin_closed = loop.run_in_executor(None, sys.stdin.read)
    await asyncio.wait([stdin_closed], timeout=lifetime)


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
    sys.stdout.flush()
    os._exit(0)
