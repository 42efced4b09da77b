#!/bin/sh
# The product binary's start-up and memory beside a minimal WebKitGTK page:
#   bench/window/product.sh [BUILD_DIR] [IDLE_MINUTES, default 10] [BEFORE_BUILD_DIR]
# BEFORE_BUILD_DIR: another build whose quorvik is measured in the same run (before/after).
# Needs quorvik and minimal_page built (builds minimal_page if missing) and tests/e2e's
# npm packages. Takes IDLE_MINUTES plus about a minute.
set -eu
root="$(cd "$(dirname "$0")/../.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
[ -x "$build/bench/window/minimal_page" ] || cmake --build "$build" --target minimal_page >/dev/null
export QUORVIK_BIN="$build/quorvik" MINIMAL_PAGE_BIN="$build/bench/window/minimal_page"
export PRODUCT_IDLE_MINUTES="${2:-10}"
if [ -n "${3:-}" ]; then PRODUCT_BEFORE_BIN="$(cd "$3" && pwd)/quorvik"; export PRODUCT_BEFORE_BIN; fi
export DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1
exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" node "$root/bench/window/product.mjs"
