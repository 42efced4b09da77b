#!/usr/bin/env bash
# Builds the Debian package from a fresh clone: sets up, builds into build/ (or
# $QUORVIK_BUILD_DIR) and runs CPack's DEB generator; the package lands in build/package/.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORVIK_BUILD_DIR:-$here/build}"
"$here/scripts/setup.sh"
"$here/scripts/build.sh"
(cd "$build" && cpack -G DEB -B "$build/package" >/dev/null)
ls "$build"/package/quorvik_*_amd64.deb
