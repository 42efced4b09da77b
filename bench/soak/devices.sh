#!/bin/sh
# The soak of the master: bench/soak/devices.sh [BUILD_DIR] [MINUTES] (defaults: build, 30).
# Further options go to devices_soak.py: --devices N, --flapping F, --drop P.
set -eu
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
minutes="${2:-30}"
[ $# -gt 2 ] && shift 2 || set --
cmake --build "$build" --target quorvik-headless quorvik-sim >/dev/null
exec /usr/bin/python3 "$root/bench/soak/devices_soak.py" "$build" --minutes "$minutes" "$@"
