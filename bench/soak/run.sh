#!/bin/sh
# The soak: bench/soak/run.sh [BUILD_DIR] [MINUTES] (defaults: build, 10).
# Further options go to soak_bench: --masters N, --interval-ms MS, --samples K.
set -eu
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
minutes="${2:-10}"
[ $# -gt 2 ] && shift 2 || set --
cmake --build "$build" --target quorvik-headless soak_bench soak_masters >/dev/null
seconds=$(awk -v m="$minutes" 'BEGIN { printf "%d", m * 60 }')
exec "$build/bench/soak/soak_bench" "$build/quorvik-headless" "$build/bench/soak/soak_masters" --seconds "$seconds" "$@"
