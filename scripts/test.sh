#!/usr/bin/env bash
# Sets everything up, builds, and runs the whole test suite: the C++ tests against real
# peers, the page's unit tests and the real window under Xvfb, then the C++ tests and the
# fuzz corpora again under the sanitizers. Ends with one summary line.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORVIK_BUILD_DIR:-$here/build}"
jobs="$(nproc)"

"$here/scripts/setup.sh" || { echo "setup failed"; exit 1; }
"$here/scripts/build.sh" || { echo "build failed"; exit 1; }
# The C++ suite a second time under AddressSanitizer, LeakSanitizer and
# UndefinedBehaviorSanitizer, with the fuzz corpora replayed.
sanitize_build="${QUORVIK_SANITIZE_BUILD_DIR:-$here/build-sanitize}"
QUORVIK_SANITIZE_BUILD_DIR="$sanitize_build" "$here/scripts/build-sanitize.sh" || { echo "sanitizer build failed"; exit 1; }

# Tests never touch the user's session bus or accessibility bus.
export DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1

passed=0
failed=0
status=0
run_suite() {
  local name="$1" dir="$2"
  local log
  log="$(mktemp)"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" --timeout 600 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests failed out of [0-9]+' "$log" | tail -n1)
  if [[ -n "$line" ]]; then
    local total fail
    fail=$(sed -E 's/.*tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.*tests passed, ([0-9]+) tests failed out of ([0-9]+).*/\2/' <<<"$line")
    passed=$((passed + total - fail))
    failed=$((failed + fail))
  else
    echo "$name: no test summary" >&2
    failed=$((failed + 1))
  fi
  [[ $rc -eq 0 ]] || status=1
  rm -f "$log"
}

run_suite main "$build"
# Any report ends the process with an error, so the test fails; the host processes the
# tests start inherit the options.
ASAN_OPTIONS="detect_leaks=1:halt_on_error=1" \
UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
  run_suite sanitize "$sanitize_build"

echo
echo "tests: $passed passed, $failed failed"
exit $status
