#!/bin/sh
# The slave view under an external master at a fixed rate:
#   bench/window/slave_load.sh [BUILD_DIR] [RATE req/s, default 1000] [SECONDS, default 60]
# Needs quorvik-automation built there and tests/e2e's npm packages; builds the master
# (fixed_rate_master, on libmodbus) if it is missing. Takes SECONDS plus about 30 s.
set -eu
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
[ -x "$build/bench/window/fixed_rate_master" ] || cmake --build "$build" --target fixed_rate_master >/dev/null
export QUORVIK_BIN="$build/quorvik" QUORVIK_AUTOMATION_BIN="$build/quorvik-automation"
export SLAVE_LOAD_MASTER="$build/bench/window/fixed_rate_master"
export SLAVE_LOAD_RATE="${2:-1000}" SLAVE_LOAD_SECONDS="${3:-60}"
export DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1
exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" node "$root/bench/window/slave_load.mjs"
