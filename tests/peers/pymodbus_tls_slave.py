#!/usr/bin/python3
"""Independent Modbus/TCP Security slave for the master's tests, on Debian's pymodbus 3.0.

    pymodbus_tls_slave.py PLAN_JSON CERT_FILE KEY_FILE [CA_FILE [MAX_VERSION]]

Serves the plan of pymodbus_slave.py over TLS 1.2 or 1.3 on 127.0.0.1, on a port the
system picks, with the MBAP header that Modbus/TCP Security keeps (this pymodbus's own
TLS framer leaves it out). With CA_FILE (or "-" for none), a master must present a certificate it signs;
MAX_VERSION "1.2" offers TLS 1.2 only.
Prints "listening PORT" once it accepts connections and "write START W1 ..." for each
register write; exits after 60 s or when stdin closes.
"""
import json
import ssl
import sys

import pymodbus_slave  # noqa: E402 (sets up pymodbus and its logging)
from pymodbus.datastore import ModbusServerContext
from pymodbus.server.async_io import ModbusTlsServer
from pymodbus.transaction import ModbusSocketFramer


class Handler(pymodbus_slave.ModbusConnectedRequestHandler):
    """The server stores itself on its handler class: one subclass per server."""


async def main():
    plan = json.loads(sys.argv[1])
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(sys.argv[2], sys.argv[3])
    if len(sys.argv) > 4 and sys.argv[4] != "-":
        context.load_verify_locations(sys.argv[4])
        context.verify_mode = ssl.CERT_REQUIRED
    if len(sys.argv) > 5 and sys.argv[5] == "1.2":
        context.maximum_version = ssl.TLSVersion.TLSv1_2
    store = ModbusServerContext(slaves=pymodbus_slave.slave_context(plan), single=True)
    server = ModbusTlsServer(store, framer=ModbusSocketFramer, address=("127.0.0.1", 0), sslctx=context,
                             handler=Handler)
    await pymodbus_slave.serve_until_done(server, 60)


if __name__ == "__main__":
    pymodbus_slave.run_and_exit(main())
