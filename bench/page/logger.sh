#!/bin/sh
# The data logger's benchmark: bench/page/logger.sh [BUILD_DIR] [SECONDS] (default: build,
# 600). About SECONDS plus 90 s. Needs quorvik-automation built there and tests/e2e's
# npm packages.
set -eu
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
export BENCH_SECONDS="${2:-600}"
export QUORVIK_BIN="$build/quorvik" QUORVIK_AUTOMATION_BIN="$build/quorvik-automation"
export DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1
exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" node "$root/bench/page/logger_bench.mjs"
