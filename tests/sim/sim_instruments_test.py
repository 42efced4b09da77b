#!/usr/bin/python3
"""quorvik-sim's instruments seen by independent masters: setpoints written with mbpoll
and read back, refused out of range with exception 03 (mbpoll and pymodbus), taking
effect in the simulated values; a simulated day run fast with --time-scale whose numbers
agree whenever a master reads them; --randomise and --increment.

    tests/sim/sim_instruments_test.py QUORVIK_SIM TEMPLATES_JSON
"""
import os
import struct
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sim_cli_test import TEMPLATES, mbpoll_floats, read_words, serve_tcp, span, tcp_client  # noqa: E402

INVERTER = next(t for t in TEMPLATES if t["id"] == "sma-inverter")
METER = next(t for t in TEMPLATES if t["id"] == "pm5560")


def address(template, name):
    """The 0-based register offset of a point."""
    at = template["base_address"]
    for d in template["registers"]:
        if d["name"] == name:
            return at
        at += span(d)
    raise KeyError(name)


def values(client, template):
    """Every point of the template, read in one request per 120 words, by name."""
    count = sum(span(d) for d in template["registers"])
    words = []
    for at in range(0, count, 120):
        words += read_words(client, template["base_address"] + at, min(120, count - at))
    out, o = {}, 0
    for d in template["registers"]:
        w = words[o:o + span(d)]
        out[d["name"]] = (struct.unpack(">Q", struct.pack(">HHHH", *w))[0] if d["is_counter"]
                          else struct.unpack(">f", struct.pack(">HH", *w))[0])
        o += span(d)
    return out


def mbpoll_write_float(port, offset, value):
    return subprocess.run(["mbpoll", "-m", "tcp", "-a", "1", "-r", str(offset + 1), "-t", "4:float", "-B", "-1", "-q",
                           "-p", str(port), "127.0.0.1", str(value)], capture_output=True, text=True, timeout=15)


def float_words(v):
    return list(struct.unpack(">HH", struct.pack(">f", v)))


def wait_for(test, what, condition, timeout=10):
    deadline = time.monotonic() + timeout
    while True:
        got = condition()
        if got:
            return got
        test.assertLess(time.monotonic(), deadline, what)
        time.sleep(0.02)


class Setpoints(unittest.TestCase):
    def test_mbpoll_sets_the_inverters_power_limit_and_power_factor_and_reads_them_back(self):
        sim, port = serve_tcp(self, "--interval", "50", template="sma-inverter")
        limit, pf = address(INVERTER, "Power_Limit"), address(INVERTER, "PF_Setpoint")
        done = mbpoll_write_float(port, limit, 25)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        done = mbpoll_write_float(port, pf, 0.9)
        self.assertEqual(done.returncode, 0, done.stdout + done.stderr)
        client = tcp_client(self, port)
        # Several ticks later the setpoints still hold what mbpoll wrote, and act.
        v = wait_for(self, "the power limit never took effect",
                     lambda: (lambda v: v if v["AC_Power"] <= 15000.5 else None)(values(client, INVERTER)))
        time.sleep(0.2)
        self.assertEqual(mbpoll_floats(port, limit, 2), [25.0, 0.9])
        v = values(client, INVERTER)
        self.assertLessEqual(v["AC_Power"], 15000.5, "25 % of 60 kW")
        self.assertGreater(v["AC_Power"], 13000)
        self.assertAlmostEqual(v["PowerFactor"], 0.9, places=5)
        self.assertAlmostEqual(v["AC_Power"], v["DC_Power"] * v["Efficiency"] / 100, delta=5)
        self.assertEqual(sim.stop()[0], 0)

    def test_a_setpoint_out_of_range_is_refused_with_exception_3_and_changes_nothing(self):
        sim, port = serve_tcp(self, "--interval", "50", template="sma-inverter")
        limit, pf = address(INVERTER, "Power_Limit"), address(INVERTER, "PF_Setpoint")
        done = mbpoll_write_float(port, limit, 150)
        self.assertEqual(done.returncode, 1)
        self.assertIn("Illegal data value", done.stderr)
        client = tcp_client(self, port)
        for at, words in [(pf, float_words(0.5)), (pf, float_words(float("nan"))), (limit, float_words(-1))]:
            reply = client.write_registers(at, words, slave=1)
            self.assertTrue(reply.isError(), (at, words))
            self.assertEqual(reply.exception_code, 3, (at, words))
        # Half of a float whose other half makes it out of range: 100.0 is 0x42C8 0x0000;
        # 0x4348 in the high word would make it 200.
        reply = client.write_register(limit, 0x4348, slave=1)
        self.assertTrue(reply.isError())
        self.assertEqual(reply.exception_code, 3)
        self.assertEqual(mbpoll_floats(port, limit, 2), [100.0, 0.99])
        # Registers that are no setpoint still take anything.
        self.assertFalse(client.write_registers(address(INVERTER, "Irradiance"), float_words(-5.0), slave=1).isError())
        self.assertEqual(sim.stop()[0], 0)

    def test_the_meters_ct_ratio_scales_its_currents_and_a_reset_empties_its_energy(self):
        sim, port = serve_tcp(self, "--interval", "20", "--time-scale", "3600", template="pm5560")
        client = tcp_client(self, port)
        v = wait_for(self, "no energy counted", lambda: (lambda v: v if v["Energy_Import"] > 1587329 + 100 else None)(
            values(client, METER)))
        current = v["Current_L1"]
        done = mbpoll_write_float(port, address(METER, "CT_Ratio"), 80)
        self.assertEqual(done.returncode, 0, done.stderr)
        wait_for(self, "the currents never followed the CT ratio",
                 lambda: values(client, METER)["Current_L1"] > 1.6 * current)
        reply = client.write_registers(address(METER, "Energy_Reset"), float_words(1.0), slave=1)
        self.assertFalse(reply.isError())
        v = wait_for(self, "the energy counters were not reset",
                     lambda: (lambda v: v if v["Energy_Import"] < 1587329 else None)(values(client, METER)))
        self.assertLess(v["Energy_Import"], 1000, "counting again from 0")
        self.assertEqual(v["Energy_Reset"], 0.0)
        self.assertEqual(mbpoll_floats(port, address(METER, "CT_Ratio"), 1), [80.0])
        self.assertEqual(sim.stop()[0], 0)


class TimeScale(unittest.TestCase):
    def test_a_simulated_day_agrees_whenever_pymodbus_reads_it(self):
        # A tick every 20 ms covers 12 simulated minutes: the day passes in 2.4 s.
        sim, port = serve_tcp(self, "--interval", "20", "--time-scale", "36000", "--day-cycle", "--seed", "9",
                              template="sma-inverter")
        client = tcp_client(self, port)
        seen_night = seen_day = False
        last_total = 0
        reads = 0
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline or not (seen_night and seen_day):
            self.assertLess(time.monotonic(), deadline + 10, "never saw both night and day")
            v = values(client, INVERTER)
            reads += 1
            for d in INVERTER["registers"]:
                self.assertGreaterEqual(v[d["name"]], min(d["min"], d["max"]), d["name"])
                self.assertLessEqual(v[d["name"]], max(d["min"], d["max"]), d["name"])
            self.assertAlmostEqual(v["AC_Power"], v["DC_Power"] * v["Efficiency"] / 100,
                                   delta=0.005 * v["DC_Power"] + 0.01)
            s = sum(v[f"AC_Voltage_L{k}"] * v[f"AC_Current_L{k}"] for k in (1, 2, 3))
            self.assertAlmostEqual(v["AC_Power"], s * v["PowerFactor"], delta=0.005 * s + 0.01)
            self.assertGreaterEqual(v["Total_Yield"], last_total)
            self.assertTrue(49.8 <= v["AC_Frequency"] <= 50.2)
            last_total = v["Total_Yield"]
            seen_night |= v["AC_Power"] == 0 and v["Irradiance"] == 0
            seen_day |= v["AC_Power"] > 30000
            time.sleep(0.01)
        self.assertGreater(last_total, 452380 + 150, "a day's yield at least")
        self.assertGreater(reads, 50)
        self.assertEqual(sim.stop()[0], 0)

    def test_a_bad_time_scale_is_a_bad_argument(self):
        for scale in ["0", "-1", "86401", "fast", ""]:
            done = subprocess.run([sys.argv[1] if len(sys.argv) > 1 else "build/quorvik-sim", "--template", "pm5560",
                                   "--port", "1", "--time-scale", scale], capture_output=True, text=True, timeout=10)
            self.assertEqual(done.returncode, 2, scale)
            self.assertIn("--time-scale: expected a number more than 0 and at most 86400", done.stderr, scale)


class Bulk(unittest.TestCase):
    def test_randomise_fills_a_range_the_same_way_for_the_same_seed(self):
        def served(seed, *more):
            sim, port = serve_tcp(self, "--seed", str(seed), "--randomise", "holding:0-99", "--randomise", "coil",
                                  *more)
            client = tcp_client(self, port)
            words = read_words(client, 0, 101)
            bits = client.read_coils(0, 200, slave=1).bits
            client.close()
            self.assertEqual(sim.stop()[0], 0)
            return words, bits

        (a, a_bits), (b, b_bits), (c, _) = served(5), served(5), served(6)
        self.assertEqual(a, b)
        self.assertEqual(a_bits, b_bits)
        self.assertNotEqual(a[:100], c[:100])
        self.assertEqual(a[100], 0, "the word after the range is left alone")
        self.assertGreater(len(set(a[:100])), 90, "random words, not a pattern")
        self.assertTrue(20 < sum(a_bits[:200]) < 180, "both bit values")

    def test_increment_counts_registers_up_at_every_tick(self):
        sim, port = serve_tcp(self, "--interval", "20", "--increment", "holding:10-11", "--increment", "input:0-0")
        client = tcp_client(self, port)
        first = read_words(client, 10, 3)
        wait_for(self, "the registers never counted up", lambda: read_words(client, 10, 3)[0] >= first[0] + 5)
        now = read_words(client, 10, 3)
        self.assertEqual(now[0], now[1], "one range counts together")
        self.assertEqual(now[2], 0, "the register after the range stays")
        inputs = client.read_input_registers(0, 2, slave=1).registers
        self.assertGreater(inputs[0], 0)
        self.assertEqual(inputs[1], 0)
        done = subprocess.run([sys.argv[1] if len(sys.argv) > 1 else "build/quorvik-sim", "--template", "pm5560",
                               "--port", "1", "--increment", "coil:0-1"], capture_output=True, text=True, timeout=10)
        self.assertEqual(done.returncode, 2)
        self.assertIn("only holding and input registers count up", done.stderr)
        self.assertEqual(sim.stop()[0], 0)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
