#!/usr/bin/env bash
# The Quick start's window command, run as a new user runs it: scripts/run.sh itself
# (setup, build, open the window), under a private X server with a fresh home. Passes
# when the product window says its page has loaded; the window is then ended.
#   tests/readme/quickstart_window.sh [seconds to wait, default 300]
# QUORVIK_BUILD_DIR, when set, reaches scripts/run.sh as a user would set it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
limit="${1:-300}"

home="$(mktemp -d "${TMPDIR:-/tmp}/quorvik-quickstart-XXXXXX")"
log="$home/run.log"
mkdir -m 700 "$home/run"
# shellcheck source=../support/end_session.sh
source "$root/tests/support/end_session.sh"
pid=
finish() {
  # run.sh execs the window under xvfb-run; its whole session goes together.
  end_session "$pid"
  rm -rf "$home"
}
trap finish EXIT

# npm keeps its cache under HOME; the fresh home must not make setup fetch again.
npm_cache="$(npm config get cache 2>/dev/null || true)"
setsid env HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" \
  XDG_CONFIG_HOME="$home/config" XDG_RUNTIME_DIR="$home/run" \
  ${npm_cache:+npm_config_cache="$npm_cache"} \
  DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1 \
  xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" "$root/scripts/run.sh" >"$log" 2>&1 &
pid=$!

deadline=$((SECONDS + limit))
while ! grep -q '^quorvik: page loaded$' "$log"; do
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid" && rc=0 || rc=$?
    tail -n 40 "$log"
    echo "FAIL: scripts/run.sh ended (exit $rc) before the window's page loaded"
    exit 1
  fi
  if ((SECONDS >= deadline)); then
    tail -n 40 "$log"
    echo "FAIL: no window page within ${limit} s"
    exit 1
  fi
  sleep 0.2
done
# The line must come from the product window, not from some other program.
if ! pgrep -s "$pid" -x quorvik >/dev/null; then
  tail -n 40 "$log"
  echo "FAIL: the page loaded, but no process named quorvik is running in the session"
  exit 1
fi
echo "ok: scripts/run.sh opened the window and its page loaded"

# Arguments reach the window program: --version answers and ends without a display.
version="$(env -u DISPLAY "$root/scripts/run.sh" --version 2>&1 | tail -n 1)"
if [[ ! "$version" =~ ^quorvik\ [0-9]+\.[0-9]+\.[0-9]+$ ]]; then
  echo "FAIL: scripts/run.sh --version printed '$version', not the window program's version"
  exit 1
fi
echo "ok: scripts/run.sh passes its arguments to the window program ($version)"
