#!/usr/bin/env bash
# Sets everything up, builds, and opens the window.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$here/scripts/setup.sh"
"$here/scripts/build.sh"
exec "${QUORVIK_BUILD_DIR:-$here/build}/app/shell/quorvik"
