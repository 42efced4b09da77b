#!/usr/bin/python3
"""A Modbus TCP slave whose float32 values move, for the page's poll benchmark.

    moving_slave.py COUNT PERIOD_MS LIFETIME_S

Holds COUNT float32 values (big-endian, two registers each) from register 0 on, and
every PERIOD_MS adds 0.1 to each, so every poll sees every value change. Listens on
127.0.0.1 on a port the system picks, prints "listening PORT" once it accepts
connections, and exits by itself after LIFETIME_S or when stdin closes.
"""
import asyncio
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "peers"))
from pymodbus_slave import Handler, words_of  # noqa: E402

from pymodbus.datastore import ModbusSequentialDataBlock, ModbusServerContext, ModbusSlaveContext  # noqa: E402
from pymodbus.server.async_io import ModbusTcpServer  # noqa: E402


def words(values):
    return [w for v in values for w in words_of("float32", "big", v)]


async def main():
    count, period_ms, lifetime = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3])
    block = ModbusSequentialDataBlock(0, [0] * 65536)
    slave = ModbusSlaveContext(hr=block, zero_mode=True)
    server = ModbusTcpServer(ModbusServerContext(slaves=slave, single=True), address=("127.0.0.1", 0), handler=Handler)
    serving = asyncio.ensure_future(server.serve_forever())
    await asyncio.wait_for(server.serving, timeout=10)
    print("listening", server.server.sockets[0].getsockname()[1], flush=True)

    async def move():
        step = 0
        while True:
            block.setValues(0, words([100.0 + i + step * 0.1 for i in range(count)]))
            step += 1
            await asyncio.sleep(period_ms / 1000)

    mover = asyncio.ensure_future(move())
    stdin_closed = asyncio.get_running_loop().run_in_executor(None, sys.stdin.read)
    await asyncio.wait([serving, mover, stdin_closed], timeout=lifetime, return_when=asyncio.FIRST_COMPLETED)


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
    sys.stdout.flush()
    os._exit(0)
