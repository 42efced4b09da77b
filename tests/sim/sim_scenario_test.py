#!/usr/bin/python3
"""quorvik-sim --scenario seen by pymodbus: the README's scenario file played at time
scale 10 (a tick of 100 ms real is one simulated second), each step observed by a client
at its time within one tick: a set value, a ramp, the unit offline (reads time out) and
back; a restart closes the connection; bad scenario files exit 2 naming step and field.

    tests/sim/sim_scenario_test.py QUORVIK_SIM TEMPLATES_JSON
"""
import os
import re
import socket
import struct
import sys
import tempfile
import time
import unittest
from pathlib import Path

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sim_cli_test import SIM, Sim, free_port  # noqa: E402
from pymodbus.client import ModbusTcpClient  # noqa: E402

README = Path(__file__).resolve().parents[2] / "README.md"
VOLTAGE_L1N = 2999  # pm5560's first point, float32
TICK = 0.1  # real seconds per tick, and so per simulated second / 10
SLACK = 0.05  # the poll's own period and the scheduler


def readme_scenario():
    """The scenario file the README's section writes, as written there."""
    text = README.read_text()
    block = re.search(r"cat > meter-vanishes\.json <<'EOF'\n(.*?)\n    EOF\n", text, re.S)
    assert block, "the README has no meter-vanishes.json block"
    return "\n".join(line[4:] for line in block.group(1).splitlines())


def write_file(test, text, name="scenario.json"):
    folder = tempfile.TemporaryDirectory()
    test.addCleanup(folder.cleanup)
    path = Path(folder.name) / name
    path.write_text(text)
    return str(path)


def serve(test, scenario_path):
    port = free_port()
    sim = Sim("--template", "pm5560", "--port", str(port), "--bind", "127.0.0.1", "--interval", "100",
              "--time-scale", "10", "--seed", "7", "--scenario", scenario_path)
    test.addCleanup(sim.kill)
    # The scenario starts just before this line: the reference for the step times.
    t0, _ = sim.wait_line(r"^quorvik-sim: serving ")
    return sim, port, t0


def read_voltage(client):
    """The value, or None for no answer within the client's time-out."""
    reply = client.read_holding_registers(VOLTAGE_L1N, 2, slave=1)
    if reply.isError():
        return None
    return struct.unpack(">f", struct.pack(">HH", *reply.registers))[0]


class Timeline(unittest.TestCase):
    def test_the_readme_scenario_is_seen_at_its_times(self):
        sim, port, t0 = serve(self, write_file(self, readme_scenario()))
        client = ModbusTcpClient("127.0.0.1", port=port, timeout=1, retries=0)
        self.assertTrue(client.connect())
        self.addCleanup(client.close)
        seen = []  # (seconds since t0 when the read was sent, value or None)
        deadline = t0 + 8.5
        while time.monotonic() < deadline:
            sent = time.monotonic()
            seen.append((sent - t0, read_voltage(client)))
            time.sleep(0.02)

        def first(cond):
            return next((t for t, v in seen if cond(t, v)), None)

        # set at 20 s (2 s real): held at 100 V from one tick of its time on, not before.
        self.assertTrue(all(v is not None and abs(v - 100) > 1 for t, v in seen if t < 2 - TICK), seen[:5])
        at = first(lambda t, v: v is not None and abs(v - 100) < 1e-3)
        self.assertIsNotNone(at)
        self.assertLess(abs(at - 2), TICK + SLACK, f"set seen at {at:.3f} s")
        # It holds against the simulation's own movement until the ramp.
        self.assertTrue(all(abs(v - 100) < 1e-3 for t, v in seen if 2 + TICK + SLACK < t < 3 - TICK), seen)
        # ramp to 200 over 20 s from 30 s (3 s to 5 s real): 5 V per tick.
        ramp = [(t, v) for t, v in seen if 3 + TICK < t < 5 - TICK]
        self.assertGreater(len(ramp), 20)
        for t, v in ramp:
            expected = 100 + 100 * (t - 3) / 2
            self.assertLess(abs(v - expected), 100 * (TICK + SLACK) / 2 + 5, f"at {t:.3f} s: {v} (expected {expected:.1f})")
        self.assertTrue(all(abs(v - 200) < 1e-3 for t, v in seen if 5 + TICK + SLACK < t < 6 - TICK), seen)
        # offline at 60 s (6 s real), online at 70 s (7 s): the reads in between time out.
        gone = first(lambda t, v: v is None)
        self.assertIsNotNone(gone, seen)
        self.assertLess(abs(gone - 6), TICK + SLACK, f"first time-out at {gone:.3f} s")
        self.assertTrue(all(v is None for t, v in seen if 6 + TICK + SLACK < t < 7 - TICK), seen)
        back = first(lambda t, v: t > 6 and v is not None)
        self.assertIsNotNone(back, seen)
        self.assertLess(back, 7 + TICK + SLACK)
        # Each step named in the log as it ran.
        for text in ("Scenario step 1 at 20 s: set Voltage_L1N to 100", "Scenario step 2 at 30 s: ramp Voltage_L1N to 200 over 20 s",
                     "Scenario step 3 at 60 s: unit offline", "Scenario step 4 at 70 s: unit online"):
            sim.wait_line(re.escape(text), timeout=2)

    def test_a_restart_closes_the_connection_and_serving_goes_on(self):
        path = write_file(self, '{"steps": [{"at_s": 20, "restart": true}]}')
        sim, port, t0 = serve(self, path)
        conn = socket.create_connection(("127.0.0.1", port), timeout=5)
        self.addCleanup(conn.close)
        self.assertEqual(conn.recv(1), b"")  # the slave closed it
        self.assertLess(abs(time.monotonic() - t0 - 2), TICK + SLACK)
        client = ModbusTcpClient("127.0.0.1", port=port, timeout=1, retries=0)
        self.assertTrue(client.connect())
        self.addCleanup(client.close)
        self.assertIsNotNone(read_voltage(client))
        sim.wait_line(r"Scenario step 1 at 20 s: slave restarts", timeout=2)
        # The closes were the slave's own doing: its activity lines report no error.
        sim.wait_line(r"requests? served", timeout=3)
        sim.stop()
        rest = []
        while (item := sim.lines.get(timeout=5)) is not None:
            rest.append(item[1])
        self.assertFalse([l for _, l in sim.seen + [(0, r) for r in rest] if "error" in l], sim.seen)


class BadFiles(unittest.TestCase):
    def run_sim(self, path):
        port = free_port()
        done = __import__("subprocess").run([SIM, "--template", "pm5560", "--port", str(port), "--bind", "127.0.0.1",
                                             "--scenario", path], capture_output=True, text=True, timeout=15)
        return done.returncode, done.stderr

    def test_each_is_refused_with_exit_2_naming_what_is_wrong(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        fifo = os.path.join(folder.name, "fifo")
        os.mkfifo(fifo)
        big = write_file(self, '{"steps": [{"at_s": 1, "restart": true}]}' + " " * (1024 * 1024), "big.json")
        cases = [
            (write_file(self, '{"steps": [{"at_s": 1, "set": {"point": "Voltage_L9", "value": 1}}]}'),
             r"step 1: the template of unit 1 has no point `Voltage_L9`"),
            (write_file(self, '{"steps": [{"at_s": 1, "restart": true}, {"at_s": 2, "ramp": {"point": "Frequency", "to": 50}}]}'),
             r"step 2: `ramp.over_s` must be a number of seconds"),
            (write_file(self, '{"steps": [{"at_s": 1, "unit_id": 9, "offline": true}]}'), r"step 1: unit 9 is not served"),
            (write_file(self, '{"loop": "yes", "steps": []}'), r"`loop` must be true or false"),
            (write_file(self, "{"), r"not JSON"),
            (big, r"scenario"),
            (fifo, r"fifo"),
            (folder.name, r"--scenario"),
            (os.path.join(folder.name, "missing.json"), r"missing\.json"),
        ]
        for path, said in cases:
            rc, err = self.run_sim(path)
            self.assertEqual(rc, 2, f"{path}: {err}")
            self.assertRegex(err, said, path)
            self.assertNotIn("serving", err, path)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
