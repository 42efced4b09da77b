#!/usr/bin/env bash
# Sets everything up, builds, and opens the window. Arguments and the environment reach
# the window program unchanged.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORVIK_BUILD_DIR:-$here/build}"
"$here/scripts/setup.sh"
QUORVIK_BUILD_DIR="$build" "$here/scripts/build.sh"
# The window program lands at the build folder's root (app/shell/CMakeLists.txt).
exec "$build/quorvik" "$@"
