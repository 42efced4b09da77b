#!/usr/bin/python3
"""Independent Modbus TCP master for the slave's tests, on Debian's pymodbus 3.0.

    pymodbus_master.py PORT STEPS_JSON [SOURCE]

Connects to 127.0.0.1:PORT (from the loopback address SOURCE, e.g. 127.0.0.2, when
given) and runs the steps in order on one connection, printing one
JSON line per step. pymodbus itself accepts answers with a wrong transaction id, unit id
or function code, so every result reports those checks.

Steps:
    {"op": "read", "at": 95, "count": 10, "unit": 1}      function 3 ("fc": 1, 2 or 4 for the others)
    {"op": "write1", "at": 5, "value": 1234}              function 6
    {"op": "write", "at": 95, "words": [1, 2, 3]}         function 16
    {"op": "coil1", "at": 3, "on": true}                  function 5
    {"op": "coils", "at": 0, "bits": [1, 0, 1]}           function 15
    {"op": "fc", "code": 1}   a well-formed request of function 1, 2, 4, 5, 15 or 23
    {"op": "raw", "pdu": [0, 1, 2]}   these PDU bytes as they are, in a frame of their own
                                       (TCP only: pymodbus cannot build them)
"unit" defaults to 1 everywhere.

Results:
    {"fc": 3, "ids_match": true, "registers": [...]}      a normal answer
    {"fc": 1, "ids_match": true, "bits": [1, 0, ...]}     a bit read, as many as asked
    {"pdu": [...], "ids_match": true}                     the answer to a raw step
    {"fc": 131, "ids_match": true, "exception": 2}        an exception answer
    {"error": "..."}                                      no usable answer
"fc" is the answer's function code as received; "ids_match" says whether its
transaction id and unit id are the request's.
"""
import json
import logging
import socket
import struct
import sys

# Debian's pymodbus may import the serial-port asyncio module without depending on the
# package that has it: stand in.
import rtu_peer_support  # noqa: E402

rtu_peer_support.install_serial_asyncio()

from pymodbus.bit_read_message import ReadCoilsRequest, ReadDiscreteInputsRequest
from pymodbus.bit_write_message import WriteMultipleCoilsRequest, WriteSingleCoilRequest
from pymodbus.client import ModbusTcpClient
from pymodbus.pdu import ExceptionResponse
from pymodbus.register_read_message import (
    ReadHoldingRegistersRequest,
    ReadInputRegistersRequest,
    ReadWriteMultipleRegistersRequest,
)
from pymodbus.register_write_message import WriteMultipleRegistersRequest, WriteSingleRegisterRequest

# Importing pymodbus configures the root logger; stdout carries our lines only.
logging.getLogger().setLevel(logging.CRITICAL)
logging.getLogger("pymodbus").setLevel(logging.CRITICAL)


def request_for(step):
    unit = step.get("unit", 1)
    op = step["op"]
    if op == "read":
        kind = {1: ReadCoilsRequest, 2: ReadDiscreteInputsRequest, 3: ReadHoldingRegistersRequest,
                4: ReadInputRegistersRequest}[step.get("fc", 3)]
        return kind(step["at"], step["count"], unit=unit)
    if op == "coil1":
        return WriteSingleCoilRequest(step["at"], step["on"], unit=unit)
    if op == "coils":
        return WriteMultipleCoilsRequest(step["at"], [bool(b) for b in step["bits"]], unit=unit)
    if op == "write1":
        return WriteSingleRegisterRequest(step["at"], step["value"], unit=unit)
    if op == "write":
        return WriteMultipleRegistersRequest(step["at"], step["words"], unit=unit)
    code = step["code"]
    if code == 1:
        return ReadCoilsRequest(0, 8, unit=unit)
    if code == 2:
        return ReadDiscreteInputsRequest(0, 8, unit=unit)
    if code == 4:
        return ReadInputRegistersRequest(0, 2, unit=unit)
    if code == 5:
        return WriteSingleCoilRequest(0, True, unit=unit)
    if code == 15:
        return WriteMultipleCoilsRequest(0, [True, False, True], unit=unit)
    if code == 23:
        return ReadWriteMultipleRegistersRequest(
            read_address=0, read_count=2, write_address=0, write_registers=[7, 8], unit=unit
        )
    raise ValueError(f"no request for function {code}")


def run_raw(client, step):
    """One frame of the step's PDU bytes on the client's socket, and the answer's PDU."""
    pdu = bytes(step["pdu"])
    tid = 0x4242
    unit = step.get("unit", 1)
    sock = client.socket
    sock.sendall(struct.pack(">HHHB", tid, 0, len(pdu) + 1, unit) + pdu)
    sock.settimeout(2)
    head = b""
    try:
        while len(head) < 7:
            chunk = sock.recv(7 - len(head))
            if not chunk:
                return {"error": "closed"}
            head += chunk
        rtid, _, length, runit = struct.unpack(">HHHB", head)
        body = b""
        while len(body) < length - 1:
            chunk = sock.recv(length - 1 - len(body))
            if not chunk:
                return {"error": "closed"}
            body += chunk
    except socket.timeout:
        return {"error": "no answer"}
    return {"pdu": list(body), "ids_match": rtid == tid and runit == unit}


def run_step(client, step):
    if step["op"] == "raw":
        return run_raw(client, step)
    request = request_for(step)
    try:
        response = client.execute(request)
    except Exception as e:  # pymodbus raises for a closed or silent connection
        return {"error": f"{type(e).__name__}: {e}"}
    if not hasattr(response, "function_code"):
        return {"error": str(response)}
    out = {
        "fc": response.function_code,
        "ids_match": response.transaction_id == request.transaction_id and response.unit_id == request.unit_id,
    }
    if isinstance(response, ExceptionResponse):
        out["exception"] = response.exception_code
    elif hasattr(response, "registers"):
        out["registers"] = list(response.registers)
    elif step["op"] == "read" and hasattr(response, "bits"):
        # Padded to whole bytes on the wire: the ones asked for.
        out["bits"] = [int(b) for b in response.bits[: step["count"]]]
    return out


def run_steps(client, steps):
    """Connects the client, prints one result line per step, and returns the exit code."""
    if not client.connect():
        print(json.dumps({"error": "connect failed"}), flush=True)
        return 1
    for step in steps:
        print(json.dumps(run_step(client, step)), flush=True)
    client.close()
    return 0


def main():
    port = int(sys.argv[1])
    steps = json.loads(sys.argv[2])
    source = (sys.argv[3], 0) if len(sys.argv) > 3 else None
    # Whole seconds: this pymodbus passes time-outs through int().
    return run_steps(ModbusTcpClient("127.0.0.1", port=port, timeout=2, retries=0, source_address=source), steps)


if __name__ == "__main__":
    sys.exit(main())
