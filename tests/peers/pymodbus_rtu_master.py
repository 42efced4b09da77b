#!/usr/bin/python3
"""Independent Modbus RTU master for the slave's tests: pymodbus 3.0's serial client.

    pymodbus_rtu_master.py PORT STEPS_JSON

Opens the pseudo-terminal PORT at 8N1 and runs the steps of pymodbus_master.py in
order, printing one JSON line per step in that script's form. "ids_match" here says
whether the answer came from the unit asked (RTU carries no transaction id).
"""
import json
import logging
import sys

import rtu_peer_support

rtu_peer_support.install_serial_asyncio()

from pymodbus.client import ModbusSerialClient  # noqa: E402
from pymodbus.framer.rtu_framer import ModbusRtuFramer  # noqa: E402

from pymodbus_master import run_steps  # noqa: E402

logging.getLogger().setLevel(logging.CRITICAL)
logging.getLogger("pymodbus").setLevel(logging.CRITICAL)


def main():
    port = sys.argv[1]
    steps = json.loads(sys.argv[2])
    # Whole seconds: this pymodbus passes time-outs through int(). Its RTU client waits
    # out the time-out for an answer shorter than the request's count (a read past the
    # end of our table), so keep it short.
    client = ModbusSerialClient(port, framer=ModbusRtuFramer, baudrate=9600, bytesize=8, parity="N", stopbits=1,
                                timeout=1, retries=0)
    return run_steps(client, steps)


if __name__ == "__main__":
    sys.exit(main())
