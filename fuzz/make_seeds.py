#!/usr/bin/env python3
"""Writes the hand-made seed inputs of fuzz/corpus/. Run again after changing a seed here;
inputs the fuzzer found (named find-*) are kept as they are."""
import json
import struct
from pathlib import Path

corpus = Path(__file__).resolve().parent / "corpus"


def mbap(tid, pdu, unit=1, protocol=0, length=None):
    return struct.pack(">HHHB", tid, protocol, len(pdu) + 1 if length is None else length, unit) + pdu


def u16s(*words):
    return b"".join(struct.pack(">H", w) for w in words)


def write(target, name, data):
    d = corpus / target
    d.mkdir(parents=True, exist_ok=True)
    (d / name).write_bytes(data)


# The slave: two bytes of register count, then what a master sends.
def slave(name, registers, *frames):
    write("request_service", name, struct.pack(">H", registers) + b"".join(frames))


slave("read-holding", 100, mbap(1, bytes([3]) + u16s(0, 10)))
slave("read-past-the-end", 100, mbap(2, bytes([3]) + u16s(95, 10)))
slave("read-quantity-0-and-126", 100, mbap(3, bytes([3]) + u16s(0, 0)), mbap(4, bytes([3]) + u16s(0, 126)))
slave("write-single-then-read", 100, mbap(5, bytes([6]) + u16s(7, 0xBEEF)), mbap(6, bytes([3]) + u16s(7, 1)))
slave("write-multiple-then-read", 100, mbap(7, bytes([16]) + u16s(10, 3) + bytes([6]) + u16s(1, 2, 3)),
      mbap(8, bytes([3]) + u16s(9, 5)))
slave("write-multiple-out-of-range", 100, mbap(9, bytes([16]) + u16s(99, 2) + bytes([4]) + u16s(1, 2)))
slave("write-single-out-of-range", 100, mbap(10, bytes([6]) + u16s(100, 1)))
slave("no-registers", 0, mbap(11, bytes([3]) + u16s(0, 1)), mbap(12, bytes([6]) + u16s(0, 1)))
slave("full-address-space", 0xFFFF, mbap(13, bytes([3]) + u16s(0xFFFF - 125, 125)),
      mbap(14, bytes([16]) + u16s(0xFFFD, 2) + bytes([4]) + u16s(0xAAAA, 0x5555)),
      mbap(15, bytes([6]) + u16s(0xFFFE, 9)))
slave("refused-functions", 100,
      mbap(20, bytes([1]) + u16s(0, 8)), mbap(21, bytes([4]) + u16s(0, 2)),
      mbap(22, bytes([5]) + u16s(0, 0xFF00)), mbap(23, bytes([15]) + u16s(0, 9) + bytes([2, 0xFF, 1])),
      mbap(24, bytes([7])), mbap(25, bytes([8]) + u16s(0, 0xA537)),
      mbap(26, bytes([20, 7, 6]) + u16s(1, 0, 2)),
      mbap(27, bytes([21, 9, 6]) + u16s(1, 0, 1) + u16s(0x1234)),
      mbap(28, bytes([22]) + u16s(4, 0xF2, 0x25)),
      mbap(29, bytes([23]) + u16s(0, 2, 1, 1) + bytes([2]) + u16s(7)),
      mbap(30, bytes([24]) + u16s(4)), mbap(31, bytes([43, 14, 1, 0])), mbap(32, bytes([65, 1, 2])))
slave("unit-ids", 100, mbap(40, bytes([3]) + u16s(0, 1), unit=0), mbap(41, bytes([3]) + u16s(0, 1), unit=255))
slave("protocol-not-0", 100, mbap(50, bytes([3]) + u16s(0, 1), protocol=1))
slave("length-too-large", 100, mbap(51, bytes([3]) + u16s(0, 1), length=300))
slave("byte-count-mismatch", 100, mbap(52, bytes([16]) + u16s(0, 2) + bytes([3]) + u16s(1) + bytes([2])))
slave("half-a-frame", 100, mbap(53, bytes([3]) + u16s(0, 1))[:9])

# The master: what a device sends back (MBAP frames; one file is a bare PDU).
def device(name, *frames):
    write("reply_decode", name, b"".join(frames))


device("read-four-words", mbap(1, bytes([3, 8]) + u16s(0x4366, 0x8000, 0x4059, 0x0000)))
device("read-input-125-words", mbap(2, bytes([4, 250]) + u16s(*range(0x100, 0x100 + 125))))
device("read-nan-and-infinity", mbap(3, bytes([3, 12]) + u16s(0x7FC0, 0x0001, 0x7F80, 0, 0xFFF8, 0)))
device("read-64-bit-extremes", mbap(14, bytes([3, 24]) + u16s(0x8000, 0, 0, 0, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0x0020, 0, 0, 1)))
device("write-echoes", mbap(4, bytes([6]) + u16s(7, 0xBEEF)), mbap(5, bytes([16]) + u16s(10, 3)))
device("exceptions", mbap(6, bytes([0x83, 2])), mbap(7, bytes([0x90, 0x0B])), mbap(8, bytes([0x84, 0x42])))
device("exception-code-0", mbap(9, bytes([0x83, 0])))
device("odd-byte-count", mbap(10, bytes([3, 3, 1, 2, 3])))
device("short-read", mbap(11, bytes([3, 4]) + u16s(1)))
device("unsupported-function", mbap(12, bytes([1, 1, 0xFF])))
device("length-1", mbap(13, b"", length=1))
device("bare-pdu", bytes([3, 4]) + u16s(0xC2C8, 0x0000))
# What a scan asks besides: 43/14 identification, in one reply or continued, and 17.
objects = bytes([0, 4]) + b"Acme" + bytes([1, 2]) + b"PM" + bytes([2, 3]) + b"1.2"
device("identification", mbap(15, bytes([0x2B, 0x0E, 1, 0x81, 0, 0, 3]) + objects))
device("identification-more-follows", mbap(16, bytes([0x2B, 0x0E, 1, 0x81, 0xFF, 2, 2]) + objects[:10]))
device("identification-cut-short", mbap(17, bytes([0x2B, 0x0E, 1, 0x81, 0, 0, 1, 0, 0xFF]) + b"A"))
device("server-id-report", mbap(18, bytes([0x11, 7, 0x0A, 0xFF]) + b"Acme "))
# The other functions a master asks: 7, 8, 11, 12, 20 to 24, whole and cut short.
device("exception-status", bytes([7, 0x6D]))
device("diagnostics-echo", bytes([8]) + u16s(0, 0xA537))
device("event-counter", bytes([11]) + u16s(0xFFFF, 0x0108))
device("event-log", bytes([12, 8]) + u16s(0, 0x0108, 0x0121) + bytes([0x20, 0x00]))
device("file-record-read", bytes([20, 12, 5, 6]) + u16s(0x0DFE, 0x0020) + bytes([5, 6]) + u16s(0x33CD, 0x0040))
device("file-record-cut-short", bytes([20, 12, 5, 6]) + u16s(0x0DFE, 0x0020) + bytes([5, 6]) + u16s(0x33CD))
device("file-record-write-echo", bytes([21, 13, 6]) + u16s(4, 7, 3, 0x06AF, 0x04BE, 0x100D))
device("mask-write-echo", bytes([22]) + u16s(4, 0x00F2, 0x0025))
device("read-write-registers", bytes([23, 6]) + u16s(254, 2765, 1))
device("fifo-queue", bytes([24]) + u16s(6, 2, 0x01B8, 0x1284))
device("fifo-count-lies", bytes([24]) + u16s(8, 2, 0x01B8, 0x1284))

# The command layer: argument objects, one per command and a few broken ones.
config = {"ip": "127.0.0.1", "port": 5020, "unit_id": 1, "interval_ms": 1000, "endianness": "big",
          "bind_addr": "0.0.0.0"}
tag = {"name": "T", "address": 0, "type": "float32", "scale": 1.0, "register_area": "holding"}
reg = {"name": "V", "unit": "V", "description": "volts", "initial": 230.0, "min": 220, "max": 240,
       "drift": 0.5, "is_counter": False, "counter_rate": 0, "locked": False}
profile = {"id": "p", "manufacturer": "m", "model": "x", "description": "d", "base_address": 0,
           "registers": [reg, dict(reg, name="E", is_counter=True, counter_rate=1.5, type="uint16")]}
args = {
    "connect": {"config": config},
    "connect-host-alias": {"config": {"host": "::1", "port": 502}},
    "read-tags": {"tags": [tag, dict(tag, type="int16", address=65535), dict(tag, register_area="input")]},
    "read-tags-words": {"tags": [dict(tag, type="uint64", endianness="little_swapped", unit_id=3)], "words": True},
    "write-tag": {"tag": tag, "value": -12.5},
    "slave-start": {"config": {"port": 0, "unit_id": 255, "register_count": 65535, "bind_addr": "::"}},
    "slave-registers": {"start": 0, "count": 125, "address": 65535, "value": 0},
    "sim-start": {"profile": profile, "interval_ms": 18446744073709551615},
    "sim-lock": {"register_index": 3, "locked": True},
    "scan": {"subnet": "192.168.1", "port": 502},
    "scan-units": {"host": "127.0.0.1", "port": 502, "first": 1, "last": 247, "timeout_ms": 200, "concurrency": 16,
                   "unit_id": 0, "area": "coil", "max_requests": 64},
    "guess-word-order": {"words": [[17254, 32768], [17254, 32769]], "type": "float32"},
    "guess-word-order-flat": {"words": [1, 2, 3, 4]},
    "empty": {},
    "profiles": {"name": "../a/b", "profile": {"name": "x", "blocks": []}, "expect_revision": None, "force": True,
                 "profiles": [{"name": "Meter"}, {}]},
    "serial": {"serial_config": {"port_name": "/dev/ttyUSB0", "baud_rate": 19200, "data_bits": 8, "stop_bits": 1,
                                 "parity": "even"}, "unit_id": 247, "port_name": "/dev/ttyS0", "register_count": 0},
    # The spellings of earlier releases, still read, and both spellings of one key at once.
    "older-spellings": {"serialConfig": {"port_name": "/dev/ttyS0"}, "unitId": 1, "portName": "p", "registerCount": 4,
                        "intervalMs": 1, "registerIndex": 0, "timeMs": 5, "cells": [],
                        "profile": dict(profile, baseAddress=1, registers=[{"isCounter": True, "counterRate": 1}])},
    "both-spellings": {"unit_id": 1, "unitId": 1, "register_count": 4, "registerCount": 4, "time_ms": 1, "timeMs": 1},
}
for name, value in args.items():
    write("command_args", name, json.dumps(value).encode())
write("command_args", "duplicate-keys", b'{"config": {"ip": "a", "ip": "b"}, "config": {}}')
write("command_args", "wrong-types", b'{"tags": {}, "start": -1, "count": 1e3, "locked": 1, "value": null}')
write("command_args", "not-an-object", b'[1, "two", 3.5, true, null]')
write("command_args", "deep", b"[" * 130 + b"]" * 130)


# The master's answer matching: requests (count, then tid, function, unit, given-up flag
# each), a piece size, then the stream a device sent.
def answers(name, requests, piece, *frames):
    head = bytes([len(requests) - 1])
    for tid, fc, unit, gave_up in requests:
        head += u16s(tid) + bytes([fc, unit, 1 if gave_up else 0])
    write("tcp_answer", name, head + bytes([piece]) + b"".join(frames))


answers("one-read", [(1, 3, 1, False)], 3, mbap(1, bytes([3, 2]) + u16s(7)))
answers("late-then-right", [(2, 3, 1, True)], 1, mbap(1, bytes([3, 2]) + u16s(7)), mbap(2, bytes([3, 2]) + u16s(8)))
answers("exception-then-read", [(5, 6, 1, False), (6, 3, 1, False)], 4, mbap(5, bytes([0x86, 2])), mbap(6, bytes([3, 2]) + u16s(1)))
answers("wrong-unit", [(7, 3, 1, False)], 2, mbap(7, bytes([3, 2]) + u16s(1), unit=9))
answers("protocol-not-0", [(8, 3, 1, False)], 1, mbap(8, bytes([3, 2]) + u16s(1), protocol=1))
answers("garbage", [(9, 3, 1, False), (10, 3, 1, False)], 5, b"hello device" + mbap(10, bytes([3, 2]) + u16s(2)))
answers("length-too-large", [(11, 3, 1, False)], 7, mbap(11, bytes([3, 2]) + u16s(1), length=300))


# The multi-unit slave: flags (1: answer any unit id, 2: read-only), the first unit, then
# steps: 0 add (unit, two bytes of register count), 1 remove (unit), 2 a request frame.
def units(name, flags, first, *steps):
    write("slave_units", name, bytes([flags, first]) + b"".join(steps))


def add(unit, count):
    return bytes([0, unit]) + struct.pack(">H", count)


def remove(unit):
    return bytes([1, unit])


def frame(tid, unit, pdu):
    return bytes([2]) + mbap(tid, pdu, unit=unit)


units("one-unit-answers-any", 1, 1, frame(1, 9, bytes([6]) + u16s(3, 0xBEEF)), frame(2, 1, bytes([3]) + u16s(3, 1)))
units("two-units-each-own-tables", 1, 1, add(2, 50), frame(3, 2, bytes([6]) + u16s(3, 7)),
      frame(4, 1, bytes([3]) + u16s(3, 1)), frame(5, 9, bytes([3]) + u16s(0, 1)))
units("back-to-one-unit", 1, 1, add(2, 50), remove(1), frame(6, 77, bytes([16]) + u16s(0, 2) + bytes([4]) + u16s(1, 2)))
units("refused-ids", 0, 1, add(0, 10), add(248, 10), add(1, 10), remove(5), remove(1), add(247, 0),
      frame(7, 247, bytes([3]) + u16s(0, 1)))
units("read-only", 2, 4, add(5, 10), frame(8, 5, bytes([6]) + u16s(1, 1)), frame(9, 4, bytes([5]) + u16s(0, 0xFF00)))
units("many-units", 0, 1, *(add(u, u) for u in range(2, 40)), *(frame(u, u, bytes([3]) + u16s(0, 1)) for u in range(1, 41)))
units("broadcast-unit-0", 0, 3, frame(10, 0, bytes([6]) + u16s(0, 5)))

# quorvik-sim's site files, and --device arguments.
def site(name, text):
    write("site_file", name, text.encode())


site("two-ports", json.dumps({"devices": [{"template": "pm5560", "unit": 1, "port": 5020},
                                          {"template": "sma-inverter", "unit": 3, "port": 5020, "seed": 7},
                                          {"template": "pm5560", "port": 5021}]}))
site("unit-taken", json.dumps({"devices": [{"template": "pm5560", "unit": 2, "port": 502},
                                           {"template": "pm5560", "unit": 2, "port": 502}]}))
site("bad-fields", json.dumps({"devices": [{"template": "", "unit": 0, "port": 70000, "seed": -1, "x": 1}]}))
site("unknown-template", json.dumps({"devices": [{"template": "no-such", "port": 1}]}))
site("devices-twice", '{"devices": [], "devices": [{"template": "pm5560", "port": 1}]}')
site("not-an-object", '[{"template": "pm5560", "port": 1}]')
site("device-arg", "sma-inverter:3")
site("device-arg-no-unit", "pm5560")
site("device-arg-bad-unit", "pm5560:248")

# The word-order guess: the type (0: every type of the width; else RegisterType + 1),
# the width of a poll in words, then the polls' words.
def guess(name, type_byte, width, *words):
    write("word_order", name, bytes([type_byte, width]) + u16s(*words))


guess("float32-mains", 0, 2, 0x4248, 0x0000, 0x4248, 0x147B, 0x4247, 0xEB85)
guess("float32-swapped", 4, 2, 0x0000, 0x4366, 0x8000, 0x4366)
guess("width-4", 0, 4, 0x4059, 0, 0, 0, 0x4059, 0x1000, 0, 0)
guess("one-word", 0, 1, 230, 231, 229)
guess("bool-refused", 6, 1, 1)
guess("uint64-needs-4", 9, 2, 1, 2)
guess("nan-and-denormal", 0, 2, 0x7FC0, 0, 0x0000, 0x0001)
guess("ragged-polls", 0, 3, 1, 2, 3, 4)

# The scan at one unit: a byte of the unit asked (bits 0-6, plus 1) and whether the device
# closes after its bytes (bit 7), then what the device sends; the scan's questions are
# transactions 1 (the read), then 2 on (43/14, and 17 where that names nothing).
def scan(name, unit, closes, *frames):
    write("unit_answer", name, bytes([(unit - 1) | (0x80 if closes else 0)]) + b"".join(frames))


scan("identified", 1, True, mbap(1, bytes([3, 2]) + u16s(7)),
     mbap(2, bytes([0x2B, 0x0E, 1, 0x81, 0, 0, 3]) + objects))
scan("identification-continued", 3, True, mbap(1, bytes([3, 2]) + u16s(7), unit=3),
     mbap(2, bytes([0x2B, 0x0E, 1, 0x81, 0xFF, 1, 1, 0, 4]) + b"Acme", unit=3),
     mbap(3, bytes([0x2B, 0x0E, 1, 0x81, 0, 0, 2, 1, 2]) + b"PM" + bytes([2, 3]) + b"1.2", unit=3))
scan("next-object-goes-back", 1, False, mbap(1, bytes([3, 2]) + u16s(7)),
     *(mbap(t, bytes([0x2B, 0x0E, 1, 0x81, 0xFF, 0, 1, 0, 1]) + b"A") for t in range(2, 7)))
scan("server-id-after-43-refused", 1, True, mbap(1, bytes([0x83, 2])), mbap(2, bytes([0xAB, 1])),
     mbap(3, bytes([0x11, 7, 0x0A, 0xFF]) + b"Acme "))
scan("gateway", 9, True, mbap(1, bytes([0x83, 0x0B]), unit=9))
scan("late-answer-first", 1, True, mbap(7, bytes([3, 2]) + u16s(1)), mbap(1, bytes([3, 2]) + u16s(2)))
scan("wrong-unit", 2, False, mbap(1, bytes([3, 2]) + u16s(1), unit=5))
scan("not-modbus", 1, True, b"SSH-2.0-OpenSSH_9.2\r\n")
scan("half-a-frame", 1, False, mbap(1, bytes([3, 2]) + u16s(1))[:8])
scan("silent", 1, False)
scan("names-not-utf8", 1, True, mbap(1, bytes([3, 2]) + u16s(7)),
     mbap(2, bytes([0x2B, 0x0E, 1, 0x81, 0, 0, 2, 0, 3]) + b"Ac\xff" + bytes([1, 2]) + b"\xc3("))
