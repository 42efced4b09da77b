#!/bin/sh
# Polls per second with each bottom tab shown: bench/window/poll_tabs.sh [BUILD_DIR].
# Needs the quorvik-automation target built and tests/e2e's npm packages. About a minute.
set -eu
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
export QUORVIK_BIN="$build/quorvik" QUORVIK_AUTOMATION_BIN="$build/quorvik-automation"
export DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1
exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" node "$root/bench/window/poll_tabs.mjs"
