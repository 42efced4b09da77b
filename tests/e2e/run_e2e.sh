#!/bin/sh
# Runs the window tests under a private X server. Needs QUORVIK_AUTOMATION_BIN and
# QUORVIK_BIN (CTest sets them); QUORVIK_ARTIFACTS receives the screenshots.
set -eu
here="$(cd "$(dirname "$0")" && pwd)"
cd "$here"
[ -d node_modules/webdriverio ] || { echo "run scripts/setup.sh first (npm ci in tests/e2e)" >&2; exit 1; }
[ $# -gt 0 ] || set -- tests/
export DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1
exec xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  node --test --test-concurrency=1 --test-timeout=60000 "$@"
