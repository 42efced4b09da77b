#!/usr/bin/python3
"""Peers a scanner meets that are not plain Modbus devices, on plain sockets.

    raw_scan_peer.py MODE [--lifetime S] [--host H] [--port P] [--units 1,3] [--ranges 0-99,200-299]
                          [--max-connections N] [--late UNIT:MS]

MODE gateway: a Modbus TCP gateway with devices at --units (default 1): a read of
              holding registers at one of them answers zeros when it lies within one of
              --ranges (default 0-65535) and exception 02 otherwise, any other request
              there exception 01; every request for another unit exception 0B (gateway
              target device failed to respond).
MODE text:    not Modbus: greets each connection with a line of text, as an SSH server
              does, and answers nothing else.
MODE silent:  accepts connections, reads what comes and never answers.
With --late, answers for that unit go out that many milliseconds late (later requests
wait behind them, as on a serial line behind a gateway). With --max-connections, a connection beyond N at once is closed as it comes, as some
gateways do. It listens on --host (default 127.0.0.1) on --port (default: one the system picks), prints
"listening PORT" and exits after --lifetime seconds (default 60), or when stdin closes.
"""
import argparse
import asyncio
import os
import struct
import sys


def gateway_answer(frame, units, ranges):
    tid, _proto, _length, unit = struct.unpack(">HHHB", frame[:7])
    function = frame[7]
    if unit not in units:
        pdu = bytes([function | 0x80, 0x0B])
    elif function == 3:
        start, quantity = struct.unpack(">HH", frame[8:12])
        if any(first <= start and start + quantity - 1 <= last for first, last in ranges):
            pdu = bytes([3, 2 * quantity]) + bytes(2 * quantity)
        else:
            pdu = bytes([0x83, 0x02])
    else:
        pdu = bytes([function | 0x80, 0x01])
    return struct.pack(">HHHB", tid, 0, len(pdu) + 1, unit) + pdu


OPEN = [0]


async def serve(mode, units, ranges, limit, late, reader, writer):
    if limit and OPEN[0] >= limit:
        writer.close()
        return
    OPEN[0] += 1
    try:
        if mode == "text":
            writer.write(b"SSH-2.0-OpenSSH_9.2p1 Debian-2\r\n")
            await writer.drain()
        buffer = b""
        while True:
            data = await reader.read(1024)
            if not data:
                break
            if mode != "gateway":
                continue
            buffer += data
            while len(buffer) >= 7:
                length = struct.unpack(">H", buffer[4:6])[0]
                if len(buffer) < 6 + length:
                    break
                frame, buffer = buffer[:6 + length], buffer[6 + length:]
                if late and frame[6] == late[0]:
                    await asyncio.sleep(late[1] / 1000)
                writer.write(gateway_answer(frame, units, ranges))
            await writer.drain()
    except (ConnectionError, asyncio.IncompleteReadError):
        pass
    finally:
        OPEN[0] -= 1
        writer.close()


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("mode", choices=["gateway", "text", "silent"])
    parser.add_argument("--lifetime", type=float, default=60.0)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--units", default="1")
    parser.add_argument("--ranges", default="0-65535")
    parser.add_argument("--max-connections", type=int, default=0)
    parser.add_argument("--late", default="")
    args = parser.parse_args()
    units = {int(u) for u in args.units.split(",")}
    ranges = [tuple(int(n) for n in r.split("-")) for r in args.ranges.split(",")]
    late = tuple(int(n) for n in args.late.split(":")) if args.late else None
    server = await asyncio.start_server(lambda r, w: serve(args.mode, units, ranges, args.max_connections, late, r, w), args.host, args.port)
    print("listening", server.sockets[0].getsockname()[1], flush=True)
    stdin_closed = asyncio.get_running_loop().run_in_executor(None, sys.stdin.read)
    await asyncio.wait([stdin_closed], timeout=args.lifetime)


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        pass
    sys.stdout.flush()
    os._exit(0)
