#!/usr/bin/python3
"""Independent Modbus/TCP Security master for the slave's tests, on Debian's pymodbus 3.0.

    pymodbus_tls_master.py PORT STEPS_JSON CA_FILE [CERT_FILE KEY_FILE]

Connects to 127.0.0.1:PORT over TLS 1.2 or 1.3, verifies the slave's certificate against
CA_FILE (not its name: the test's slave has none to match), presents CERT_FILE when given,
and runs the steps of pymodbus_master.py on the connection with the MBAP header that
Modbus/TCP Security keeps (this pymodbus's own TLS framer leaves it out). A handshake the
slave refuses prints {"error": "connect failed"}.
"""
import socket
import ssl
import sys

import pymodbus_master  # noqa: E402 (sets up pymodbus and its logging)
from pymodbus.client import ModbusTlsClient
from pymodbus.transaction import ModbusSocketFramer


class Client(ModbusTlsClient):
    """This pymodbus waits with select() on the socket for the rest of an answer, which a
    TLS socket may already hold decrypted: read it from the socket itself."""

    def recv(self, size):
        self.socket.settimeout(self.params.timeout)
        if size is None:
            size = 4096
        data = b""
        try:
            while len(data) < size:
                chunk = self.socket.recv(size - len(data))
                if not chunk:
                    break
                data += chunk
        except (socket.timeout, ssl.SSLError):
            pass
        return data


def main():
    port = int(sys.argv[1])
    steps = pymodbus_master.json.loads(sys.argv[2])
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.check_hostname = False
    context.load_verify_locations(sys.argv[3])
    if len(sys.argv) > 5:
        context.load_cert_chain(sys.argv[4], sys.argv[5])
    client = Client("127.0.0.1", port=port, sslctx=context, framer=ModbusSocketFramer, timeout=2, retries=0)
    return pymodbus_master.run_steps(client, steps)


if __name__ == "__main__":
    sys.exit(main())
