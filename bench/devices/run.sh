#!/bin/sh
# Many devices through one quorvik-headless: bench/devices/run.sh [BUILD_DIR] (about 45 s).
# Further options go to run.py: --devices N, --interval-ms MS, --seconds S, --after-seconds S.
set -eu
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
[ $# -gt 0 ] && shift
cmake --build "$build" --target quorvik-headless quorvik-sim >/dev/null
exec /usr/bin/python3 "$root/bench/devices/run.py" "$build" "$@"
