#!/usr/bin/python3
"""A Modbus RTU device that answers only at one baud rate, for auto-detection tests.

    rtu_baud_peer.py BAUD UNIT [LIFETIME_SECONDS]

It owns a pseudo-terminal pair (os.openpty) and prints "port NAME" with the terminal
side's name; the program under test opens that. A pseudo-terminal carries bytes at any
setting, but Linux keeps the baud rate set on it, and this side reads it back: for
every request frame it receives it prints "try BAUD" with the rate the other side had
set, and answers a read of holding registers from UNIT only when that rate is BAUD
(with the register's address as its value). At any other rate it stays silent, as a
real device does when the line's bytes come out as noise. The frames are checked and
built with pymodbus's CRC routine. It exits after LIFETIME_SECONDS (default 60) or
when stdin closes.
"""
import os
import select
import struct
import sys
import termios
import time
import tty

from pymodbus.utilities import checkCRC, computeCRC

SPEEDS = {getattr(termios, "B%d" % b): b for b in (1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200)}


def main():
    want = int(sys.argv[1])
    unit = int(sys.argv[2])
    lifetime = float(sys.argv[3]) if len(sys.argv) > 3 else 60.0
    master, terminal = os.openpty()
    tty.setraw(terminal)
    print("port", os.ttyname(terminal), flush=True)

    buffer = b""
    end = time.monotonic() + lifetime
    while time.monotonic() < end:
        ready, _, _ = select.select([master, sys.stdin], [], [], 0.5)
        if sys.stdin in ready and not sys.stdin.readline():
            break
        if master not in ready:
            continue
        buffer += os.read(master, 512)
        # A read request is 8 bytes; anything that is not one is dropped.
        while len(buffer) >= 8:
            frame, buffer = buffer[:8], buffer[8:]
            if not checkCRC(frame[:6], struct.unpack(">H", frame[6:])[0]):
                buffer = b""
                break
            rate = SPEEDS.get(termios.tcgetattr(master)[5], 0)
            print("try", rate, flush=True)
            if rate != want or frame[0] != unit or frame[1] != 3:
                continue
            start, count = struct.unpack(">HH", frame[2:6])
            body = bytes([unit, 3, 2 * count]) + b"".join(struct.pack(">H", (start + i) & 0xFFFF) for i in range(count))
            os.write(master, body + struct.pack(">H", computeCRC(body)))


if __name__ == "__main__":
    main()
