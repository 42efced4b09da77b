"""Serial-line plumbing for the pymodbus RTU peers.

Debian's pymodbus 3.0 runs its serial server on pyserial-asyncio, which Debian does not
ship. install_serial_asyncio() puts a small stand-in for its one entry point,
create_serial_connection, in place before pymodbus is imported: it opens the port with
pyserial and feeds the protocol from the event loop. Everything Modbus (framing, CRC,
decoding, the datastore) stays pymodbus's own.

On a pseudo-terminal pyserial must run at 8N1: Linux drops the parity flag of a
pseudo-terminal and pyserial, reading the settings back, then fails with EINVAL.
"""
import asyncio
import os
import sys
import types

import serial


class SerialTransport(asyncio.Transport):
    def __init__(self, loop, protocol, port):
        super().__init__()
        self.serial = port
        self._loop = loop
        self._protocol = protocol
        self._closing = False
        os.set_blocking(port.fileno(), False)
        loop.add_reader(port.fileno(), self._readable)

    def _readable(self):
        try:
            data = os.read(self.serial.fileno(), 4096)
        except BlockingIOError:
            return
        except OSError as e:
            self._lost(e)
            return
        if data:
            self._protocol.data_received(data)

    def write(self, data):
        view = memoryview(data)
        while view:
            try:
                n = os.write(self.serial.fileno(), view)
            except BlockingIOError:
                continue
            view = view[n:]

    def is_closing(self):
        return self._closing

    def close(self):
        self._lost(None)

    def _lost(self, exc):
        if self._closing:
            return
        self._closing = True
        self._loop.remove_reader(self.serial.fileno())
        self.serial.close()
        self._protocol.connection_lost(exc)


async def create_serial_connection(loop, protocol_factory, url, **kwargs):
    port = serial.serial_for_url(url, **kwargs)
    protocol = protocol_factory()
    transport = SerialTransport(loop, protocol, port)
    loop.call_soon(protocol.connection_made, transport)
    return transport, protocol


def install_serial_asyncio():
    module = types.ModuleType("serial_asyncio")
    module.create_serial_connection = create_serial_connection
    sys.modules["serial_asyncio"] = module
