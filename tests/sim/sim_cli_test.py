#!/usr/bin/python3
"""quorvik-sim from the outside: its arguments and exit codes, and its registers read by
independent masters (mbpoll and pymodbus over TCP, pymodbus over a socat pseudo-terminal
pair for RTU).

    tests/sim/sim_cli_test.py QUORVIK_SIM TEMPLATES_JSON
"""
import json
import logging
import os
import queue
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers"))
import rtu_peer_support  # noqa: E402

rtu_peer_support.install_serial_asyncio()  # Debian's pymodbus imports it even for TCP clients

from pymodbus.client import ModbusSerialClient, ModbusTcpClient  # noqa: E402
from pymodbus.framer.rtu_framer import ModbusRtuFramer  # noqa: E402

logging.getLogger().setLevel(logging.CRITICAL)
logging.getLogger("pymodbus").setLevel(logging.CRITICAL)

SIM = sys.argv[1] if len(sys.argv) > 1 else "build/quorvik-sim"
TEMPLATES = json.load(open(sys.argv[2] if len(sys.argv) > 2 else "data/device-templates.json"))
PM = next(t for t in TEMPLATES if t["id"] == "pm5560")
PM_VOLTAGES = [i for i, d in enumerate(PM["registers"]) if d["name"].startswith("Voltage_")]
USAGE = re.compile(r"^usage: quorvik-sim ", re.M)


def span(d):
    return 4 if d["is_counter"] else 2


def word_offset(template, index):
    return sum(span(d) for d in template["registers"][:index])


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Sim:
    """A running quorvik-sim whose stderr lines are collected, with their arrival times."""

    def __init__(self, *args):
        self.proc = subprocess.Popen([SIM, *args], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                     text=True)
        self.lines = queue.Queue()
        self.seen = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.proc.stderr:
            self.lines.put((time.monotonic(), line.rstrip("\n")))
        self.proc.stderr.close()
        self.lines.put(None)

    def wait_line(self, pattern, timeout=10):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            try:
                item = self.lines.get(timeout=max(0.01, deadline - time.monotonic()))
            except queue.Empty:
                break
            if item is None:
                break
            self.seen.append(item)
            if re.search(pattern, item[1]):
                return item
        raise AssertionError(f"no stderr line matching {pattern!r}; saw {[l for _, l in self.seen]}")

    def stop(self, sig=signal.SIGTERM):
        """Sends sig and returns (exit code, seconds to exit)."""
        start = time.monotonic()
        self.proc.send_signal(sig)
        try:
            rc = self.proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            rc = self.proc.wait()
        return rc, time.monotonic() - start

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def serve_tcp(test, *args, template="pm5560"):
    port = free_port()
    sim = Sim("--template", template, "--port", str(port), "--bind", "127.0.0.1", *args)
    test.addCleanup(sim.kill)
    sim.wait_line(r"^quorvik-sim: serving ")
    return sim, port


def tcp_client(test, port):
    client = ModbusTcpClient("127.0.0.1", port=port, timeout=2, retries=0)
    test.assertTrue(client.connect())
    test.addCleanup(client.close)
    return client


def read_words(client, address, count):
    reply = client.read_holding_registers(address, count, slave=1)
    assert not reply.isError(), reply
    assert len(reply.registers) == count, reply.registers
    return reply.registers


def gauges(words, template, indexes):
    out = []
    for i in indexes:
        o = word_offset(template, i)
        out.append(struct.unpack(">f", struct.pack(">HH", words[o], words[o + 1]))[0])
    return out


def mbpoll_floats(port, address, count):
    """Reads count big-endian float32s from the 0-based address with mbpoll."""
    done = subprocess.run(["mbpoll", "-m", "tcp", "-a", "1", "-r", str(address + 1), "-c", str(count), "-t", "4:float",
                           "-B", "-1", "-q", "-o", "2", "-p", str(port), "127.0.0.1"],
                          capture_output=True, text=True, timeout=15)
    assert done.returncode == 0, done.stdout + done.stderr
    return [float(v) for v in re.findall(r"^\[\d+\]:\s+(\S+)$", done.stdout, re.M)]


class Arguments(unittest.TestCase):
    def test_list_shows_every_builtin_template(self):
        done = subprocess.run([SIM, "--list"], capture_output=True, text=True, timeout=10)
        self.assertEqual(done.returncode, 0, done.stderr)
        rows = [line.split("  ") for line in done.stdout.splitlines()]
        rows = [[c.strip() for c in r if c.strip()] for r in rows]
        self.assertEqual(rows[0], ["ID", "MAKER", "MODEL", "BASE", "REGISTERS"])
        expected = [[t["id"], t["manufacturer"], t["model"], str(t["base_address"]),
                     str(sum(span(d) for d in t["registers"]))] for t in TEMPLATES]
        self.assertEqual(rows[1:], expected)
        self.assertEqual(rows[1][:4], ["pm5560", "Schneider Electric", "PM5560", "2999"])

    def test_list_map_prints_every_quantity_at_its_offset_as_a_table_and_as_csv(self):
        import csv
        import io
        for t in TEMPLATES:
            with self.subTest(t["id"]):
                offsets, at = [], t["base_address"]
                for d in t["registers"]:
                    offsets.append(at)
                    at += span(d)
                expected = [[str(o), d["name"], "uint64" if d["is_counter"] else "float32", d["unit"], d["description"]]
                            for o, d in zip(offsets, t["registers"])]
                done = subprocess.run([SIM, "--list", "--map", t["id"], "--csv"], capture_output=True, text=True, timeout=10)
                self.assertEqual(done.returncode, 0, done.stderr)
                rows = list(csv.reader(io.StringIO(done.stdout)))
                self.assertEqual(rows[0], ["offset", "name", "type", "unit", "description"])
                self.assertEqual(rows[1:], expected)
                table = subprocess.run([SIM, "--list", "--map", t["id"]], capture_output=True, text=True, timeout=10)
                self.assertEqual(table.returncode, 0, table.stderr)
                lines = table.stdout.splitlines()
                self.assertEqual(lines[0].split()[:4], ["OFFSET", "NAME", "TYPE", "UNIT"])
                self.assertEqual([line.split()[:3] for line in lines[1:]], [r[:3] for r in expected])
        for args in (["--list", "--map", "no-such-meter"], ["--list", "--csv"], ["--map", "pm5560"],
                     ["--list", "--map", "pm5560", "--port", "5020"]):
            with self.subTest(" ".join(args)):
                done = subprocess.run([SIM, *args], capture_output=True, text=True, timeout=10)
                self.assertEqual(done.returncode, 2, done.stderr)

    def test_the_map_s_offsets_are_where_mbpoll_reads_the_values(self):
        sim, port = serve_tcp(self)
        done = subprocess.run([SIM, "--list", "--map", "pm5560", "--csv"], capture_output=True, text=True, timeout=10)
        voltage = next(line.split(",") for line in done.stdout.splitlines() if ",V," in line)
        (volts,) = mbpoll_floats(port, int(voltage[0]), 1)
        self.assertGreater(volts, 150)
        self.assertLess(volts, 347)

    def test_bad_arguments_print_usage_and_exit_2(self):
        folder = tempfile.mkdtemp()
        missing = os.path.join(folder, "absent.json")
        # A FIFO nobody writes would be waited on forever; a file past 16 MiB is refused
        # by its size before a byte of it is read.
        fifo = os.path.join(folder, "fifo.json")
        os.mkfifo(fifo)
        big = os.path.join(folder, "big.json")
        with open(big, "wb") as f:
            f.truncate(17 * 1024 * 1024)
        cases = {
            "nothing": [],
            "no transport": ["--template", "pm5560"],
            "port 0": ["--template", "pm5560", "--port", "0"],
            "port too big": ["--template", "pm5560", "--port", "65536"],
            "port not a number": ["--template", "pm5560", "--port", "50x"],
            "unknown option": ["--template", "pm5560", "--port", "5020", "--colour"],
            "value missing": ["--template", "pm5560", "--port"],
            "interval 0": ["--template", "pm5560", "--port", "5020", "--interval", "0"],
            "seed not a number": ["--template", "pm5560", "--port", "5020", "--seed", "-1"],
            "unit too big": ["--template", "pm5560", "--port", "5020", "--unit", "256"],
            "two templates": ["--template", "pm5560", "--template-file", "x.json", "--port", "5020"],
            "option twice": ["--template", "pm5560", "--port", "5020", "--port", "5021"],
            "unknown template": ["--template", "no-such-meter", "--port", "5020"],
            "template file absent": ["--template-file", missing, "--port", "5020"],
            "rtu without parity": ["--template", "pm5560", "--rtu", "/dev/null", "--baud", "9600"],
            "rtu with port": ["--template", "pm5560", "--rtu", "/dev/null", "--baud", "9600", "--parity", "N",
                              "--port", "5020"],
            "bad parity": ["--template", "pm5560", "--rtu", "/dev/null", "--baud", "9600", "--parity", "X"],
            "baud without rtu": ["--template", "pm5560", "--port", "5020", "--baud", "9600"],
            "list with more": ["--list", "--port", "5020"],
            "bind not an address": ["--template", "pm5560", "--port", "5020", "--bind", "999.1.1.1"],
            "allow not an address": ["--template", "pm5560", "--port", "5020", "--allow", "plc-1"],
            "allow on a serial line": ["--template", "pm5560", "--rtu", "/dev/null", "--baud", "9600", "--parity", "N",
                                       "--allow", "127.0.0.1"],
            "read-only on a serial line": ["--template", "pm5560", "--rtu", "/dev/null", "--baud", "9600",
                                           "--parity", "N", "--read-only"],
            "template file a device": ["--template-file", "/dev/zero", "--port", "5020"],
            "template file a fifo": ["--template-file", fifo, "--port", "5020"],
            "template file too big": ["--template-file", big, "--port", "5020"],
            "tls cert without key": ["--template", "pm5560", "--tls-cert", "slave.pem"],
            "tls ca without cert": ["--template", "pm5560", "--port", "5020", "--tls-ca", "ca.pem"],
            "tls on a serial line": ["--template", "pm5560", "--rtu", "/dev/null", "--baud", "9600", "--parity", "N",
                                     "--tls-cert", "s.pem", "--tls-key", "s.key"],
        }
        for name, args in cases.items():
            with self.subTest(name):
                done = subprocess.run([SIM, *args], capture_output=True, text=True, timeout=10)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertRegex(done.stderr, USAGE)
                self.assertRegex(done.stderr, r"^quorvik-sim: \S")
                self.assertEqual(done.stdout, "")

    def test_a_template_file_that_is_not_a_template_exits_2_and_says_why(self):
        path = os.path.join(tempfile.mkdtemp(), "bad.json")
        with open(path, "w") as f:
            json.dump({**PM, "registers": [{"name": "x"}]}, f)
        done = subprocess.run([SIM, "--template-file", path, "--port", "5020"], capture_output=True, text=True,
                              timeout=10)
        self.assertEqual(done.returncode, 2)
        self.assertIn(f"{path}: not a device template: ", done.stderr)
        self.assertIn("missing field `unit`", done.stderr)

    def test_a_port_in_use_gives_the_system_text_and_exit_1(self):
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            done = subprocess.run([SIM, "--template", "pm5560", "--port", str(port), "--bind", "127.0.0.1"],
                                  capture_output=True, text=True, timeout=10)
        self.assertEqual(done.returncode, 1)
        self.assertIn("Address already in use", done.stderr)
        self.assertNotRegex(done.stderr, USAGE)


class ServingTcp(unittest.TestCase):
    INTERVAL_MS = 200

    def test_mbpoll_and_pymodbus_read_moving_voltages_near_230_v(self):
        sim, port = serve_tcp(self, "--interval", str(self.INTERVAL_MS))
        base = PM["base_address"]
        count = sum(span(d) for d in PM["registers"])
        client = tcp_client(self, port)

        first = gauges(read_words(client, base, count), PM, PM_VOLTAGES)
        polled = mbpoll_floats(port, base, 3)
        time.sleep(2 * self.INTERVAL_MS / 1000)  # two ticks apart, as the readings are meant to be
        second = gauges(read_words(client, base, count), PM, PM_VOLTAGES)

        for v in first + second + polled:
            self.assertGreaterEqual(v, 0)
            self.assertLessEqual(v, 347)  # the template's range
            self.assertLess(abs(v - 230), 15)
        self.assertNotEqual(first, second)
        # mbpoll's values are the same floats, printed rounded.
        self.assertEqual(len(polled), 3)

        # A counter: u64 in four words, at its initial value or a little above.
        energy = next(i for i, d in enumerate(PM["registers"]) if d["name"] == "Energy_Import")
        o = word_offset(PM, energy)
        words = read_words(client, base + o, 4)
        value = (words[0] << 48) | (words[1] << 32) | (words[2] << 16) | words[3]
        self.assertGreaterEqual(value, int(PM["registers"][energy]["initial"]))
        self.assertLess(value, PM["registers"][energy]["initial"] + 10)

        rc, took = sim.stop()
        self.assertEqual(rc, 0)

    def test_allow_and_read_only_keep_other_masters_out_and_writes_away(self):
        sim, port = serve_tcp(self, "--allow", "127.0.0.1", "--allow", "::1", "--read-only")
        self.assertTrue(any("read-only for masters 127.0.0.1, ::1 only" in line for _, line in sim.seen), sim.seen)
        base = PM["base_address"]
        client = tcp_client(self, port)
        before = read_words(client, base, 2)
        reply = client.write_registers(base, [1, 2], slave=1)
        self.assertTrue(reply.isError(), reply)
        self.assertEqual(reply.exception_code, 1)
        # mbpoll's single write gets the same answer.
        done = subprocess.run(["mbpoll", "-m", "tcp", "-a", "1", "-r", str(base), "-0", "-1", "-q", "-t", "4",
                               "-p", str(port), "127.0.0.1", "7"], capture_output=True, text=True, timeout=15)
        self.assertEqual(done.returncode, 1)
        self.assertIn("Illegal function", done.stderr)
        # A tick may move the values meanwhile, but never to what the masters wrote.
        self.assertNotEqual(read_words(client, base, 2), [1, 2], before)

        other = ModbusTcpClient("127.0.0.1", port=port, timeout=2, retries=0, source_address=("127.0.0.2", 0))
        self.addCleanup(other.close)
        # Closed at the door: pymodbus answers the closed connection with an error or raises.
        try:
            other.connect()
            refused = other.read_holding_registers(base, 2, slave=1).isError()
        except Exception:  # noqa: BLE001
            refused = True
        self.assertTrue(refused)
        self.assertEqual(sim.stop()[0], 0)

    def test_tls_serves_masters_whose_certificate_the_ca_signed_and_their_role_decides_writes(self):
        pki = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, pki, True)
        peers = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "peers")
        subprocess.run([os.path.join(peers, "make_test_pki.sh"), pki], check=True, capture_output=True, timeout=60)
        sim, port = serve_tcp(self, "--tls-cert", os.path.join(pki, "slave.pem"), "--tls-key",
                              os.path.join(pki, "slave.key"), "--tls-ca", os.path.join(pki, "ca.pem"))
        self.assertTrue(any("TLS with master certificates" in line for _, line in sim.seen), sim.seen)
        base = PM["base_address"]
        steps = json.dumps([{"op": "read", "at": base, "count": 2}, {"op": "write1", "at": base, "value": 7}])

        def run(cert):
            args = ["/usr/bin/python3", os.path.join(peers, "pymodbus_tls_master.py"), str(port), steps,
                    os.path.join(pki, "ca.pem")]
            if cert:
                args += [os.path.join(pki, cert + ".pem"), os.path.join(pki, cert + ".key")]
            done = subprocess.run(args, capture_output=True, text=True, timeout=30)
            return [json.loads(line) for line in done.stdout.splitlines()]

        writer = run("writer")
        self.assertEqual(len(writer[0]["registers"]), 2, writer)
        self.assertEqual(writer[1]["fc"], 6, writer)
        reader = run("reader")
        self.assertEqual(reader[1].get("exception"), 1, reader)
        self.assertIn("error", run("")[0])
        self.assertEqual(sim.stop()[0], 0)

    def test_the_same_seed_serves_the_same_values(self):
        base = PM["base_address"]
        count = sum(span(d) for d in PM["registers"])
        start = [f32(PM["registers"][i]["initial"]) for i in PM_VOLTAGES]

        def after_first_tick(seed):
            # The first tick comes at once; the next one only after a minute.
            sim, port = serve_tcp(self, "--interval", "60000", "--seed", str(seed))
            client = tcp_client(self, port)
            deadline = time.monotonic() + 5
            while True:
                words = read_words(client, base, count)
                if gauges(words, PM, PM_VOLTAGES) != start:
                    break
                self.assertLess(time.monotonic(), deadline, "the first tick never came")
                time.sleep(0.02)
            client.close()
            self.assertEqual(sim.stop()[0], 0)
            return words

        a = after_first_tick(42)
        b = after_first_tick(42)
        c = after_first_tick(43)
        self.assertEqual(a, b)
        self.assertNotEqual(a, c)

    def test_sigterm_sigint_and_sighup_end_it_within_a_second_with_a_master_connected(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(sig.name):
                sim, port = serve_tcp(self)
                client = tcp_client(self, port)
                read_words(client, PM["base_address"], 2)
                rc, took = sim.stop(sig)
                self.assertEqual(rc, 0)
                self.assertLess(took, 1.0)

    def test_a_reader_of_its_output_that_goes_away_leaves_it_serving(self):
        # As `quorvik-sim ... 2>&1 | head -1`: the pipe's reader takes one line and leaves.
        port = free_port()
        proc = subprocess.Popen([SIM, "--template", "pm5560", "--port", str(port), "--bind", "127.0.0.1",
                                 "--interval", "100"], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        self.addCleanup(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
        self.assertRegex(proc.stderr.readline().decode(), r"^quorvik-sim: serving ")
        proc.stderr.close()
        client = tcp_client(self, port)
        # Each read makes an activity line, written to the broken pipe within a second.
        deadline = time.monotonic() + 3
        while time.monotonic() < deadline:
            read_words(client, PM["base_address"], 2)
            time.sleep(0.05)
        self.assertIsNone(proc.poll(), "it died when its output's reader went away")
        proc.send_signal(signal.SIGTERM)
        self.assertEqual(proc.wait(timeout=5), 0)

    def test_activity_lines_come_at_most_once_a_second_and_quiet_silences_them(self):
        sim, port = serve_tcp(self, "--interval", "100")
        client = tcp_client(self, port)
        stamps = []
        deadline = time.monotonic() + 3.5
        while time.monotonic() < deadline:  # a steady stream of requests for 3.5 s
            read_words(client, PM["base_address"], 2)
            time.sleep(0.01)
        when, line = sim.wait_line(r"requests? served")
        stamps.append(when)
        self.assertRegex(line, r"^quorvik-sim: \d+ requests? served \(\d+ in all\), 1 connection$")
        for _ in range(2):
            stamps.append(sim.wait_line(r"requests? served")[0])
        gaps = [b - a for a, b in zip(stamps, stamps[1:])]
        self.assertTrue(all(g > 0.8 for g in gaps), gaps)
        client.close()
        self.assertEqual(sim.stop()[0], 0)

        quiet, port = serve_tcp_quiet(self)
        client = tcp_client(self, port)
        read_words(client, PM["base_address"], 2)
        time.sleep(1.2)  # a second in which a line would have come
        client.close()
        self.assertEqual(quiet.stop()[0], 0)
        self.assertEqual(drain(quiet), [])

    def test_a_template_file_in_the_page_form_is_served(self):
        custom = {"id": "custom-1", "manufacturer": "Custom", "model": "Boiler", "description": "Custom template: Boiler",
                  "base_address": 10, "registers": [
                      {"name": "Flow", "unit": "C", "description": "", "initial": 70, "min": 60, "max": 80,
                       "drift": 1, "is_counter": False, "counter_rate": 0},
                      {"name": "Starts", "unit": "", "description": "", "initial": 500, "min": 0, "max": 1e9,
                       "drift": 0, "is_counter": True, "counter_rate": 1}]}
        path = os.path.join(tempfile.mkdtemp(), "boiler.json")
        with open(path, "w") as f:
            json.dump(custom, f)
        port = free_port()
        sim = Sim("--template-file", path, "--port", str(port), "--bind", "127.0.0.1", "--interval", "50")
        self.addCleanup(sim.kill)
        sim.wait_line(r"^quorvik-sim: serving custom-1 \(Custom Boiler\) on TCP 127\.0\.0\.1:\d+, registers 10-15")
        (flow,) = mbpoll_floats(port, 10, 1)
        self.assertTrue(60 <= flow <= 80, flow)
        client = tcp_client(self, port)
        w = read_words(client, 12, 4)
        starts = (w[0] << 48) | (w[1] << 32) | (w[2] << 16) | w[3]
        self.assertGreaterEqual(starts, 500)
        self.assertEqual(sim.stop()[0], 0)

    def test_a_template_file_of_an_earlier_release_is_served(self):
        # Written before every key was snake_case: the same registers, at the same base.
        old = {"id": "custom-2", "manufacturer": "Custom", "model": "Old", "description": "",
               "baseAddress": 20, "registers": [
                   {"name": "Starts", "unit": "", "description": "", "initial": 7, "min": 0, "max": 0,
                    "drift": 0, "isCounter": True, "counterRate": 0}]}
        path = os.path.join(tempfile.mkdtemp(), "old.json")
        with open(path, "w") as f:
            json.dump(old, f)
        port = free_port()
        sim = Sim("--template-file", path, "--port", str(port), "--bind", "127.0.0.1")
        self.addCleanup(sim.kill)
        sim.wait_line(r"^quorvik-sim: serving custom-2 \(Custom Old\) on TCP 127\.0\.0\.1:\d+, registers 20-23")
        client = tcp_client(self, port)
        self.assertEqual(read_words(client, 20, 4), [0, 0, 0, 7])
        self.assertEqual(sim.stop()[0], 0)


def f32(v):
    """v as the simulator serves it, rounded to single precision."""
    return struct.unpack(">f", struct.pack(">f", v))[0]


def serve_tcp_quiet(test):
    port = free_port()
    sim = Sim("--template", "pm5560", "--port", str(port), "--bind", "127.0.0.1", "--quiet")
    test.addCleanup(sim.kill)
    deadline = time.monotonic() + 10
    while True:  # nothing is printed: wait for the port itself
        try:
            socket.create_connection(("127.0.0.1", port), timeout=1).close()
            return sim, port
        except OSError:
            test.assertLess(time.monotonic(), deadline, "the quiet simulator never listened")
            time.sleep(0.02)


def drain(sim):
    """Every stderr line of an ended simulator not yet taken."""
    out = []
    while (item := sim.lines.get(timeout=5)) is not None:
        out.append(item[1])
    return out


def pty_pair(test):
    """Two linked pseudo-terminals (socat), the simulator's end and the master's, until the test ends."""
    folder = tempfile.mkdtemp()
    ours, theirs = os.path.join(folder, "sim"), os.path.join(folder, "master")
    socat = subprocess.Popen(["socat", "-d", "-d", f"pty,raw,echo=0,link={ours}", f"pty,raw,echo=0,link={theirs}"],
                             stderr=subprocess.PIPE, text=True)
    test.addCleanup(lambda: (socat.kill(), socat.wait(), socat.stderr.close()))
    for line in socat.stderr:  # socat says when both ends exist
        if "starting data transfer loop" in line:
            break
    return ours, theirs


@unittest.skipUnless(shutil.which("socat"), "socat is not installed")
class ServingRtu(unittest.TestCase):
    def test_pymodbus_reads_the_power_meter_over_a_pseudo_terminal_pair(self):
        ours, theirs = pty_pair(self)
        sim = Sim("--template", "pm5560", "--rtu", ours, "--baud", "19200", "--parity", "N", "--interval", "100")
        self.addCleanup(sim.kill)
        sim.wait_line(r"^quorvik-sim: serving pm5560 .* on RTU .* 19200 8N1")

        client = ModbusSerialClient(theirs, framer=ModbusRtuFramer, baudrate=19200, bytesize=8, parity="N",
                                    stopbits=1, timeout=1, retries=0)
        self.assertTrue(client.connect())
        self.addCleanup(client.close)
        base = PM["base_address"]
        first = gauges(read_words(client, base, 6), PM, PM_VOLTAGES)
        time.sleep(0.2)  # two ticks
        second = gauges(read_words(client, base, 6), PM, PM_VOLTAGES)
        for v in first + second:
            self.assertLess(abs(v - 230), 15)
        self.assertNotEqual(first, second)
        rc, took = sim.stop()
        self.assertEqual(rc, 0)
        self.assertLess(took, 1.0)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0], "-v"])
