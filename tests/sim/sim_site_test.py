#!/usr/bin/python3
"""quorvik-sim serving several devices: units of one port or serial line (--device
TEMPLATE:UNIT), and a site file (--site) on several ports, read by independent masters
(mbpoll and pymodbus; socat for the serial line). A unit nobody serves gets exception 0B
over TCP and no answer on the line.

    tests/sim/sim_site_test.py QUORVIK_SIM TEMPLATES_JSON
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import sim_cli_test as cli  # noqa: E402  (its helpers; it reads the same arguments)
from pymodbus.client import ModbusSerialClient  # noqa: E402
from pymodbus.framer.rtu_framer import ModbusRtuFramer  # noqa: E402

TEMPLATES = {t["id"]: t for t in cli.TEMPLATES}
PM, SMA, FLOW = TEMPLATES["pm5560"], TEMPLATES["sma-inverter"], TEMPLATES["eh-flowmeter"]
GATEWAY_TARGET_FAILED = 0x0B


def gauge_ranges(template, count):
    """(index, min, max) of the template's first `count` gauges."""
    return [(i, d["min"], d["max"]) for i, d in enumerate(template["registers"]) if not d["is_counter"]][:count]


def words_of(template):
    return sum(cli.span(d) for d in template["registers"])


def read_unit(client, unit, address, count):
    reply = client.read_holding_registers(address, count, slave=unit)
    assert not reply.isError(), f"unit {unit}: {reply}"
    assert len(reply.registers) == count, reply.registers
    return reply.registers


def assert_serves_template(test, client, unit, template):
    """The unit's registers hold this template's values: every gauge within its range and
    not all of them zero (a unit with the wrong tables reads zeros or an exception)."""
    words = read_unit(client, unit, template["base_address"], words_of(template))
    ranges = gauge_ranges(template, 4)
    values = cli.gauges(words, template, [i for i, _, _ in ranges])
    for (i, lo, hi), v in zip(ranges, values):
        test.assertTrue(lo <= v <= hi, f"unit {unit} {template['registers'][i]['name']} = {v}, not {lo}..{hi}")
    test.assertTrue(any(v != 0 for v in values), f"unit {unit}: all zero")


def mbpoll(port, unit, address, count, kind="4:float"):
    return subprocess.run(["mbpoll", "-m", "tcp", "-a", str(unit), "-r", str(address + 1), "-c", str(count), "-t",
                           kind, "-B", "-1", "-q", "-o", "2", "-p", str(port), "127.0.0.1"],
                          capture_output=True, text=True, timeout=15)


def mbpoll_values(test, port, unit, address, count):
    done = mbpoll(port, unit, address, count)
    test.assertEqual(done.returncode, 0, done.stdout + done.stderr)
    return [float(v) for v in re.findall(r"^\[\d+\]:\s+(\S+)$", done.stdout, re.M)]


def serve(test, *args):
    sim = cli.Sim(*args)
    test.addCleanup(sim.kill)
    return sim


def site_file(test, site):
    path = os.path.join(tempfile.mkdtemp(), "site.json")
    with open(path, "w") as f:
        f.write(site if isinstance(site, str) else json.dumps(site))
    return path


class UnitsOnOnePort(unittest.TestCase):
    def test_units_1_and_3_serve_their_own_templates_and_unit_2_gets_0b(self):
        port = cli.free_port()
        sim = serve(self, "--device", "sma-inverter:3", "--device", "pm5560:1", "--port", str(port), "--bind",
                    "127.0.0.1", "--interval", "100")
        sim.wait_line(r"^quorvik-sim: serving sma-inverter \(SMA STP 60-US-10\) unit 3 on TCP 127\.0\.0\.1:\d+, "
                      r"registers 30769-30818")
        sim.wait_line(r"^quorvik-sim: serving pm5560 .* unit 1 on TCP 127\.0\.0\.1:\d+, registers 2999-3038")

        # mbpoll (libmodbus): the meter's voltages at unit 1, the inverter's DC voltages at unit 3.
        volts = mbpoll_values(self, port, 1, PM["base_address"], 3)
        self.assertTrue(all(abs(v - 230) < 15 for v in volts), volts)
        dc = mbpoll_values(self, port, 3, SMA["base_address"], 2)
        self.assertTrue(all(0 < v <= 800 for v in dc), dc)
        # The meter's tables end long before the inverter's registers.
        done = mbpoll(port, 1, SMA["base_address"], 2)
        self.assertEqual(done.returncode, 1)
        self.assertIn("Illegal data address", done.stderr)
        done = mbpoll(port, 2, PM["base_address"], 1, kind="4")
        self.assertEqual(done.returncode, 1)
        self.assertIn("Target device failed to respond", done.stderr)

        # pymodbus over one connection for all three units.
        client = cli.tcp_client(self, port)
        assert_serves_template(self, client, 1, PM)
        assert_serves_template(self, client, 3, SMA)
        for unit in (2, 4, 247):
            reply = client.read_holding_registers(PM["base_address"], 2, slave=unit)
            self.assertTrue(reply.isError(), reply)
            self.assertEqual(reply.exception_code, GATEWAY_TARGET_FAILED, unit)
        # Writes reach only their unit's tables.
        self.assertFalse(client.write_register(0, 4321, slave=3).isError())
        self.assertEqual(read_unit(client, 3, 0, 1), [4321])
        self.assertEqual(read_unit(client, 1, 0, 1), [0])
        self.assertEqual(sim.stop()[0], 0)

    def test_a_single_device_without_a_unit_answers_every_unit_id(self):
        port = cli.free_port()
        sim = serve(self, "--device", "pm5560", "--port", str(port), "--bind", "127.0.0.1")
        sim.wait_line(r"^quorvik-sim: serving pm5560 .* on TCP")
        client = cli.tcp_client(self, port)
        for unit in (1, 2, 200):
            assert_serves_template(self, client, unit, PM)
        self.assertEqual(sim.stop()[0], 0)


@unittest.skipUnless(shutil.which("socat"), "socat is not installed")
class UnitsOnOneLine(unittest.TestCase):
    def test_units_1_and_3_answer_on_the_line_and_unit_2_is_silent(self):
        ours, theirs = cli.pty_pair(self)
        sim = serve(self, "--device", "pm5560:1", "--device", "sma-inverter:3", "--rtu", ours, "--baud", "19200",
                    "--parity", "N", "--interval", "100")
        sim.wait_line(r"^quorvik-sim: serving sma-inverter .* unit 3 on RTU .* 19200 8N1")

        client = ModbusSerialClient(theirs, framer=ModbusRtuFramer, baudrate=19200, bytesize=8, parity="N",
                                    stopbits=1, timeout=1, retries=0)
        self.assertTrue(client.connect())
        self.addCleanup(client.close)
        assert_serves_template(self, client, 1, PM)
        assert_serves_template(self, client, 3, SMA)
        started = time.monotonic()
        reply = client.read_holding_registers(PM["base_address"], 2, slave=2)
        self.assertTrue(reply.isError(), reply)
        self.assertFalse(hasattr(reply, "exception_code") and reply.exception_code, "unit 2 answered")
        self.assertGreaterEqual(time.monotonic() - started, 0.9, "the master did not wait out its time-out")
        # The line goes on: the next request is answered.
        assert_serves_template(self, client, 1, PM)
        self.assertEqual(sim.stop()[0], 0)


class Site(unittest.TestCase):
    def test_a_site_on_two_ports_serves_each_device_at_its_port_and_unit(self):
        a, b = cli.free_port(), cli.free_port()
        path = site_file(self, {"devices": [
            {"template": "pm5560", "unit": 1, "port": a},
            {"template": "sma-inverter", "unit": 3, "port": a, "seed": 7},
            {"template": "eh-flowmeter", "unit": 5, "port": b},
        ]})
        sim = serve(self, "--site", path, "--bind", "127.0.0.1", "--interval", "100")
        sim.wait_line(rf"^quorvik-sim: serving eh-flowmeter .* unit 5 on TCP 127\.0\.0\.1:{b},")
        self.assertTrue(any(f"unit 3 on TCP 127.0.0.1:{a}, registers 30769-30818, a tick every 100 ms, seed 7" in line
                            for _, line in sim.seen), sim.seen)
        one, two = cli.tcp_client(self, a), cli.tcp_client(self, b)
        assert_serves_template(self, one, 1, PM)
        assert_serves_template(self, one, 3, SMA)
        assert_serves_template(self, two, 5, FLOW)
        self.assertEqual(two.read_holding_registers(FLOW["base_address"], 2, slave=1).exception_code,
                         GATEWAY_TARGET_FAILED)
        self.assertEqual(one.read_holding_registers(FLOW["base_address"], 2, slave=5).exception_code,
                         GATEWAY_TARGET_FAILED)
        self.assertEqual(sim.stop()[0], 0)

    def test_a_port_in_use_on_any_port_of_the_site_gives_exit_1(self):
        with cli.socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            path = site_file(self, {"devices": [{"template": "pm5560", "port": cli.free_port()},
                                                {"template": "pm5560", "port": taken.getsockname()[1]}]})
            done = subprocess.run([cli.SIM, "--site", path, "--bind", "127.0.0.1"], capture_output=True, text=True,
                                  timeout=10)
        self.assertEqual(done.returncode, 1, done.stderr)
        self.assertIn("Address already in use", done.stderr)

    def test_bad_sites_and_devices_exit_2_naming_the_device_and_the_field(self):
        folder = tempfile.mkdtemp()
        big = os.path.join(folder, "big.json")
        with open(big, "wb") as f:
            f.truncate(2 * 1024 * 1024)
        dev = lambda **d: {"devices": [{"template": "pm5560", "port": 5020, **d}]}  # noqa: E731
        files = {
            "not json": ("{devices", r"site\.json: not JSON"),
            "no devices": ({"device": []}, r"site\.json: unknown field \"device\""),
            "devices empty": ({"devices": []}, r"\"devices\" is empty"),
            "devices not a list": ({"devices": {}}, r"expected \{\"devices\": \["),
            "device not an object": ({"devices": [5]}, r"device 1: expected an object"),
            "template missing": ({"devices": [{"port": 5020}]}, r"device 1: \"template\" is missing"),
            "template not text": ({"devices": [{"template": 3, "port": 5020}]}, r"device 1: \"template\" must be"),
            "unknown template": (dev(template="no-such"), r"device 1 \(no-such\): unknown template 'no-such'"),
            "port missing": ({"devices": [{"template": "pm5560"}]}, r"device 1 \(pm5560\): \"port\" is missing"),
            "port 0": (dev(port=0), r"device 1 \(pm5560\): \"port\" must be a whole number 1-65535"),
            "port text": (dev(port="5020"), r"\"port\" must be a whole number 1-65535"),
            "port fraction": (dev(port=5020.5), r"\"port\" must be a whole number 1-65535"),
            "unit 0": (dev(unit=0), r"device 1 \(pm5560\): \"unit\" must be a whole number 1-247"),
            "unit 248": (dev(unit=248), r"\"unit\" must be a whole number 1-247"),
            "seed negative": (dev(seed=-1), r"\"seed\" must be a whole number, 0 or more"),
            "unknown field": (dev(colour="red"), r"device 1 \(pm5560\): unknown field \"colour\""),
            "field twice": ('{"devices": [{"template": "pm5560", "port": 1, "port": 2}]}', r"\"port\" given twice"),
            "unit taken": ({"devices": [{"template": "pm5560", "port": 5020, "unit": 2},
                                        {"template": "sma-inverter", "port": 5020, "unit": 2}]},
                           r"device 2 \(sma-inverter\): unit 2 is taken on port 5020"),
        }
        cases = {name: ["--site", site_file(self, body)] for name, (body, _) in files.items()}
        expect = {name: why for name, (_, why) in files.items()}
        cases.update({
            "site a folder": ["--site", folder],
            "site too big": ["--site", big],
            "site absent": ["--site", os.path.join(folder, "absent.json")],
            "site with a port": ["--site", site_file(self, dev()), "--port", "5020"],
            "site with a unit": ["--site", site_file(self, dev()), "--unit", "1"],
            "site and template": ["--site", site_file(self, dev()), "--template", "pm5560"],
            "device unit 0": ["--device", "pm5560:0", "--port", "5020"],
            "device unit text": ["--device", "pm5560:x", "--port", "5020"],
            "device empty": ["--device", ":3", "--port", "5020"],
            "device unknown": ["--device", "no-such:1", "--port", "5020"],
            "device with --unit": ["--device", "pm5560:1", "--port", "5020", "--unit", "1"],
            "device and template": ["--device", "pm5560:1", "--template", "pm5560", "--port", "5020"],
            "two devices without units": ["--device", "pm5560", "--device", "sma-inverter:2", "--port", "5020"],
            "two devices on one unit": ["--device", "pm5560:2", "--device", "sma-inverter:2", "--port", "5020"],
        })
        expect.update({"two devices without units": r"device 1 \(pm5560\): name its unit \(pm5560:1\)",
                       "two devices on one unit": r"device 2 \(sma-inverter\): unit 2 is taken",
                       "device unit 0": r"--device pm5560:0: the unit after ':' must be 1-247"})
        for name, args in cases.items():
            with self.subTest(name):
                done = subprocess.run([cli.SIM, *args], capture_output=True, text=True, timeout=10)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertRegex(done.stderr, cli.USAGE)
                self.assertRegex(done.stderr, expect.get(name, r"^quorvik-sim: \S"))
                self.assertEqual(done.stdout, "")


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
