#!/usr/bin/python3
"""Debian's pymodbus client as an application uses it, against a slave with faults set.

    pymodbus_fault_master.py PORT TIMEOUT_S RETRIES STEPS_JSON

Runs the steps on one ModbusTcpClient to 127.0.0.1:PORT with pymodbus's own time-out
and retries (nothing checked by hand), printing one JSON line per step:
    {"op": "read", "at": 0, "count": 2}      function 3, unit 1
    {"op": "write1", "at": 5, "value": 7}    function 6
Results carry "ms" (the call's time) and one of
    "registers": [...]                       an answer
    "exception": CODE, "text": "..."         an exception answer, as pymodbus prints it
    "error": "..."                           no answer: pymodbus's own words
"""
import json
import logging
import sys
import time

import rtu_peer_support  # noqa: E402

rtu_peer_support.install_serial_asyncio()

from pymodbus.client import ModbusTcpClient  # noqa: E402
from pymodbus.pdu import ExceptionResponse  # noqa: E402

logging.disable(logging.CRITICAL)


def run_step(client, step):
    started = time.monotonic()
    try:
        if step["op"] == "read":
            response = client.read_holding_registers(step["at"], step["count"], slave=1)
        else:
            response = client.write_register(step["at"], step["value"], slave=1)
    except Exception as e:  # pymodbus raises its own exceptions for a lost answer
        response = e
    out = {"ms": round((time.monotonic() - started) * 1000)}
    if isinstance(response, ExceptionResponse):
        out["exception"] = response.exception_code
        out["text"] = str(response)
    elif isinstance(response, Exception):
        out["error"] = str(response)
    elif hasattr(response, "isError") and response.isError():
        out["error"] = str(response)
    elif hasattr(response, "registers"):
        out["registers"] = list(response.registers)
    else:
        out["written"] = True
    return out


def main():
    port, timeout, retries = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    steps = json.loads(sys.argv[4])
    client = ModbusTcpClient("127.0.0.1", port=port, timeout=timeout, retries=retries)
    if not client.connect():
        print(json.dumps({"error": "connect failed"}), flush=True)
        return 1
    for step in steps:
        print(json.dumps(run_step(client, step)), flush=True)
    client.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
