#!/usr/bin/env python3
"""Every command the README gives is run somewhere, so one that stops working fails.

Reads README.md, picks out the commands it shows (indented code lines, and inline code
that starts like a command), and matches each against COMMANDS below. A command that
matches no entry fails the test: a new README command must say here how it is kept
working. Entries are run in a short form here, or point at the place that runs them (the
test command itself, another test, bench/all.sh), which is checked to still hold them.

    tests/readme/readme_commands.py BUILD_DIR
"""
import os
import re
import socket
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
BUILD = Path(sys.argv[1]).resolve() if len(sys.argv) > 1 else ROOT / "build"

# What counts as a command in inline code; file names and folders do not.
COMMAND_START = re.compile(r"^(\./scripts/|build(-fuzz)?/\S*(quorvik|fuzz_)|bench/\S+\.sh|cmake |ctest |printf |ASAN_OPTIONS=)")
NOT_A_COMMAND = re.compile(r"\.(md|log|txt|jsonl|hpp|mjs|cpp|csv)$|/$")


def run(cmd, expect=None, timeout=600):
    """Runs cmd through bash from the repository root, with the README's `build` folder
    standing for the build folder under test."""
    def check():
        done = subprocess.run(["bash", "-c", cmd], cwd=ROOT, capture_output=True, text=True, timeout=timeout,
                              env={**os.environ, "QUORVIK_BUILD_DIR": str(BUILD), "build": str(BUILD)})
        out = done.stdout + done.stderr
        if done.returncode != 0:
            return f"`{cmd}` exited {done.returncode}:\n{out[-2000:]}"
        if expect and not re.search(expect, out, re.M):
            return f"`{cmd}` printed no line matching {expect!r}:\n{out[-2000:]}"
        return None
    return check


def listed_in(path, needle):
    """The command is kept working by the script at path, which must still hold it."""
    def check():
        text = (ROOT / path).read_text()
        return None if needle in text else f"{path} no longer holds `{needle}`"
    return check


def ctest_has(name):
    """Another test of this suite runs the command."""
    def check():
        listing = subprocess.run(["ctest", "--test-dir", str(BUILD), "-N"], capture_output=True, text=True).stdout
        return None if re.search(rf"Test\s+#\d+: {re.escape(name)}$", listing, re.M) else f"no test {name} in {BUILD}"
    return check


B = "$build"  # the build folder under test, where the README says build/
# Not connected, so the call is answered with the session's error: the host answered.
HEADLESS_EXAMPLE = run(f"""printf '%s\\n' '{{"id":1,"cmd":"read_tags","args":{{"tags":[]}}}}' | {B}/quorvik-headless""",
                       expect=r'^\{"id":1,"err":"Not connected"\}$')


def ci_example():
    """The "Simulate devices in CI" block, run as one script with the build's quorvik-sim
    on PATH and a free port in place of 5020 (other tests may hold that one)."""
    def check():
        text = (ROOT / "README.md").read_text()
        block = re.search(r"^    (quorvik-sim --template .*?)\n\n", text, re.M | re.S).group(1)
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            port = str(s.getsockname()[1])
        script = "set -e\n" + "\n".join(line.strip() for line in block.splitlines()).replace("5020", port)
        done = subprocess.run(["bash", "-c", script], cwd=ROOT, capture_output=True, text=True, timeout=60,
                              env={**os.environ, "PATH": f"{BUILD}:{os.environ['PATH']}"})
        values = re.findall(r"^\[300[024]\]:\s+(\S+)$", done.stdout, re.M)
        if done.returncode != 0 or len(values) != 3 or not all(200 < float(v) < 260 for v in values):
            return f"the CI example exited {done.returncode}:\n{(done.stdout + done.stderr)[-2000:]}"
        return None
    return check


def site_example():
    """The site file block of "A simulated site", run as one script in a scratch folder
    with the build's quorvik-sim on PATH and free ports in place of 5030 and 5031."""
    def check():
        import tempfile
        text = (ROOT / "README.md").read_text()
        block = re.search(r"^    (cat > site\.json .*?)\n\n", text, re.M | re.S).group(1)
        script = "set -e\n" + "\n".join(line.removeprefix("    ") for line in block.splitlines())
        sockets = [socket.socket() for _ in range(2)]
        for s in sockets:
            s.bind(("127.0.0.1", 0))
        for old, s in zip(("5030", "5031"), sockets):
            script = script.replace(old, str(s.getsockname()[1]))
        for s in sockets:
            s.close()
        with tempfile.TemporaryDirectory() as scratch:
            done = subprocess.run(["bash", "-c", script], cwd=scratch, capture_output=True, text=True, timeout=60,
                                  env={**os.environ, "PATH": f"{BUILD}:{os.environ['PATH']}"})
        values = [float(v) for v in re.findall(r"^\[\d+\]:\s+(\S+)$", done.stdout, re.M)]
        if done.returncode != 0 or len(values) != 3 or not (all(400 < v <= 800 for v in values[:2])
                                                            and 0 < values[2] <= 50):
            return f"the site example exited {done.returncode}:\n{(done.stdout + done.stderr)[-2000:]}"
        return None
    return check


CI_EXAMPLE = ci_example()
SITE_EXAMPLE = site_example()
PACKAGE = run("./scripts/package.sh", expect=r"quorvik_\d+\.\d+\.\d+_amd64\.deb$")
COMMANDS = [
    # Quick start
    (r"\./scripts/run\.sh", ctest_has("readme_quickstart_window")),
    (r"\./scripts/test\.sh", listed_in(".ci/run", "./scripts/test.sh")),
    # Developer notes
    (r"\./scripts/build\.sh", listed_in("scripts/run.sh", "scripts/build.sh")),
    (r"build/tests/quorvik_tests --gtest_filter='Dispatcher\*'",
     run(f"{B}/tests/quorvik_tests --gtest_filter='Dispatcher*'", expect=r"^\[  PASSED  \] [1-9]\d* tests?")),
    (r"(printf '%s\\n' '.*' \| )?build/quorvik-headless", HEADLESS_EXAMPLE),
    # One layer: the listing shows it selects tests (running it is the layer's own business,
    # and test_layers checks every test has one).
    (r"ctest --test-dir build -L unit", run(f"ctest --test-dir {B} -N -L unit", expect=r"^Total Tests: [1-9]")),
    (r"ctest --test-dir build -N -L peer", run(f"ctest --test-dir {B} -N -L peer", expect=r"^Total Tests: [1-9]")),
    (r"ctest --test-dir build -R coroutine_rule",
     run(f"ctest --test-dir {B} -R coroutine_rule", expect=r"^100% tests passed, 0 tests failed out of 2")),
    # The package: built here from the configured build; installing it is what the package
    # test does in a scratch root.
    (r"\./scripts/package\.sh", PACKAGE),
    (r"build/package/quorvik_<version>_amd64\.deb", PACKAGE),
    (r"sudo apt-get install \./build/package/quorvik_\*_amd64\.deb", ctest_has("package_deb")),
    # Simulate devices in CI: the whole block, run as written.
    (r"quorvik-sim --template pm5560 --port 5020 .*&", CI_EXAMPLE),
    (r"timeout 10 bash -c 'until .*5020.*", CI_EXAMPLE),
    (r"mbpoll -m tcp .* -p 5020 127\.0\.0\.1", CI_EXAMPLE),
    (r"kill %1", CI_EXAMPLE),
    # A simulated site: the site file and its readers, run as written.
    (r"cat > site\.json <<'EOF'", SITE_EXAMPLE),
    (r'\{"devices": \[|\{"template": .*|\]\}|EOF', SITE_EXAMPLE),
    (r"quorvik-sim --site site\.json .*&", SITE_EXAMPLE),
    (r"timeout 10 bash -c 'until .*5031.*", SITE_EXAMPLE),
    (r"mbpoll -m tcp .* -p 503[01] 127\.0\.0\.1", SITE_EXAMPLE),
    # A scenario file: the sim_scenario test plays the README's block as written.
    (r"cat > meter-vanishes\.json <<'EOF'", listed_in("tests/sim/sim_scenario_test.py", "meter-vanishes.json")),
    (r'\{"loop": false, "steps": \[|\{"at_s": .*|\]\}', listed_in("tests/sim/sim_scenario_test.py", "readme_scenario()")),
    (r"quorvik-sim --template pm5560 --port 5040 .*--scenario meter-vanishes\.json",
     listed_in("tests/sim/sim_scenario_test.py", '"--time-scale", "10", "--seed", "7", "--scenario"')),
    # Benchmarks: the subset form runs here; the whole runner is kept by its own use.
    (r"cmake --build build --target (bench_\w+)", None),  # checked against bench/all.sh below
    (r"bench/window/slave_load\.sh build.*", listed_in("bench/all.sh", "bench/window/slave_load.sh")),
    (r"bench/window/run\.sh build", listed_in("bench/all.sh", "bench/window/run.sh")),
    (r"bench/window/poll_tabs\.sh build", listed_in("bench/all.sh", "bench/window/poll_tabs.sh")),
    (r"bench/window/product\.sh build.*", listed_in("bench/all.sh", "bench/window/product.sh")),
    (r"bench/page/run\.sh build", listed_in("bench/all.sh", "bench/page/run.sh")),
    (r"bench/page/logger\.sh build.*", listed_in("bench/all.sh", "bench/page/logger.sh")),
    (r"bench/soak/run\.sh build.*", listed_in("bench/all.sh", "bench/soak/run.sh")),
    (r"bench/devices/run\.sh build", listed_in("bench/all.sh", "bench/devices/run.sh")),
    (r"bench/soak/devices\.sh build.*", listed_in("bench/all.sh", "bench/soak/devices.sh")),
    (r"bench/all\.sh( build)?", run(f'QUORVIK_BENCH_ONLY=scan bench/all.sh "{B}"', expect=r"^scan\b")),
    # Sanitizers: scripts/test.sh builds and runs exactly these.
    (r"\./scripts/build-sanitize\.sh", listed_in("scripts/test.sh", "scripts/build-sanitize.sh")),
    (r"ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 ctest --test-dir build-sanitize --output-on-failure",
     listed_in("scripts/test.sh", 'run_suite sanitize "$sanitize_build"')),
    # Fuzzing builds with clang from scratch: too long for the test command, so
    # bench/all.sh runs it in a short form.
    (r"\./scripts/fuzz\.sh.*", listed_in("bench/all.sh", "scripts/fuzz.sh")),
    (r"build-fuzz/fuzz/fuzz_<target>.*", listed_in("bench/all.sh", "scripts/fuzz.sh")),
]


def readme_commands():
    text = (ROOT / "README.md").read_text()
    found = []
    previous_blank = previous_code = False
    for line in text.splitlines():
        code = line.startswith("    ") and bool(line.strip()) and (previous_blank or previous_code)
        if code:
            found.append(line.strip())
        previous_blank, previous_code = not line.strip(), code
    for snippet in re.findall(r"`([^`\n]+)`", text):
        if COMMAND_START.match(snippet) and not NOT_A_COMMAND.search(snippet):
            found.append(snippet.strip())
    return list(dict.fromkeys(found))


def main():
    failures = []
    bench_list = (ROOT / "bench/all.sh").read_text()
    checks = {}
    for cmd in readme_commands():
        for pattern, check in COMMANDS:
            m = re.fullmatch(pattern, cmd)
            if not m:
                continue
            if check is None:  # a benchmark target: bench/all.sh must run it
                target = m.group(1)
                check = (lambda t: lambda: None if f"--target {t}" in bench_list else f"bench/all.sh does not run {t}")(target)
            checks.setdefault(id(check), check)
            print(f"covered: {cmd}")
            break
        else:
            failures.append(f"README command with no test: `{cmd}` (add it to COMMANDS in {Path(__file__).name})")
    for pattern, check in checks.items():
        problem = check()
        if problem:
            failures.append(problem)
    for f in failures:
        print("FAIL:", f)
    print(f"{len(checks)} README commands checked, {len(failures)} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
