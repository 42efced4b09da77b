#!/usr/bin/env bash
# The Debian package, built by CPack from a configured build folder and checked as a user
# would meet it: the file's name and version, its contents, the desktop entry and the
# AppStream metainfo through their validators, lintian with no errors, and the programs
# run from a scratch root made by dpkg -x: --version of each, quorvik-headless answering
# a call, quorvik-sim listing its templates, and the window loading its page under Xvfb.
#   tests/package/package_test.sh BUILD_DIR VERSION
set -euo pipefail
build="$(cd "$1" && pwd)"
version="$2"
work="$(mktemp -d "${TMPDIR:-/tmp}/quorvik-package-XXXXXX")"
# shellcheck source=../support/end_session.sh
source "$(dirname "${BASH_SOURCE[0]}")/../support/end_session.sh"
pid=
finish() {
  end_session "$pid"
  rm -rf "$work"
}
trap finish EXIT
fail() { echo "FAIL: $*"; exit 1; }

# --- Build --------------------------------------------------------------------------
(cd "$build" && cpack -G DEB -B "$work/out" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack failed"; }
deb="$work/out/quorvik_${version}_amd64.deb"
[[ -f "$deb" ]] || fail "no $(basename "$deb") in $(ls "$work/out")"
[[ "$(dpkg-deb -f "$deb" Version)" == "$version" ]] || fail "package version $(dpkg-deb -f "$deb" Version), not $version"
# Computed by dpkg-shlibdeps from the binaries: the window's libraries must be among them.
depends="$(dpkg-deb -f "$deb" Depends)"
for lib in libc6 libstdc++6 libgtk-3-0 libwebkit2gtk-4.1-0; do
  tr ',' '\n' <<<"$depends" | sed 's/^ *//; s/ .*//' | grep -qxF "$lib" || fail "Depends lacks $lib: $depends"
done
echo "ok: built $(basename "$deb"), Depends: $depends"

# --- Contents -----------------------------------------------------------------------
root="$work/root"
dpkg -x "$deb" "$root"
for f in usr/bin/quorvik usr/bin/quorvik-headless usr/bin/quorvik-sim \
         usr/share/applications/org.quorvik.Quorvik.desktop \
         usr/share/icons/hicolor/scalable/apps/quorvik.svg \
         usr/share/metainfo/org.quorvik.Quorvik.metainfo.xml \
         usr/share/man/man1/quorvik.1.gz usr/share/man/man1/quorvik-headless.1.gz usr/share/man/man1/quorvik-sim.1.gz \
         usr/share/doc/quorvik/copyright usr/share/doc/quorvik/changelog.gz; do
  [[ -f "$root/$f" ]] || fail "the package has no /$f"
done
grep -qx 'Categories=Development;Network;' "$root/usr/share/applications/org.quorvik.Quorvik.desktop" \
  || fail "the desktop entry is not in Development/Network"
grep -q '<caption>[^<]' "$root/usr/share/metainfo/org.quorvik.Quorvik.metainfo.xml" || fail "no screenshot caption"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/org.quorvik.Quorvik.metainfo.xml" \
  || fail "the metainfo's release is not $version"
echo "ok: contents"

# --- Validators ---------------------------------------------------------------------
desktop-file-validate "$root/usr/share/applications/org.quorvik.Quorvik.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net "$root/usr/share/metainfo/org.quorvik.Quorvik.metainfo.xml" || fail "appstreamcli validate"
lintian --fail-on error "$deb" 2>&1 | tee "$work/lintian.log" || fail "lintian reports errors"
! grep -q '^E: ' "$work/lintian.log" || fail "lintian reports errors"
echo "ok: desktop-file-validate, appstreamcli validate, lintian"

# --- The programs from the scratch root ---------------------------------------------
for p in quorvik quorvik-headless quorvik-sim; do
  got="$(env -u DISPLAY -u WAYLAND_DISPLAY "$root/usr/bin/$p" --version)"
  [[ "$got" == "$p $version" ]] || fail "$p --version printed '$got'"
done
answer="$(printf '%s\n' '{"id":1,"cmd":"read_tags","args":{"tags":[]}}' | timeout 10 "$root/usr/bin/quorvik-headless" 2>/dev/null)"
[[ "$answer" == '{"id":1,"err":"Not connected"}' ]] || fail "quorvik-headless answered '$answer'"
"$root/usr/bin/quorvik-sim" --list | grep -q '^pm5560 ' || fail "quorvik-sim --list has no pm5560"
echo "ok: --version of each program, quorvik-headless answers, quorvik-sim lists"

# The window under a private X server with a fresh home, until it says its page loaded.
home="$work/home"
mkdir -p "$home/run" && chmod 700 "$home/run"
log="$work/window.log"
setsid env HOME="$home" XDG_DATA_HOME="$home/data" XDG_CACHE_HOME="$home/cache" XDG_CONFIG_HOME="$home/config" \
  XDG_RUNTIME_DIR="$home/run" DBUS_SESSION_BUS_ADDRESS=disabled: NO_AT_BRIDGE=1 \
  xvfb-run -a -s "-screen 0 1280x800x24 -nolisten tcp" \
  sh -c '"$1" & w=$!; wait $w' sh "$root/usr/bin/quorvik" >"$log" 2>&1 &
pid=$!
deadline=$((SECONDS + 90))
until grep -q '^quorvik: page loaded$' "$log"; do
  kill -0 "$pid" 2>/dev/null || { cat "$log"; fail "the installed window ended before its page loaded"; }
  ((SECONDS < deadline)) || { cat "$log"; fail "the installed window's page did not load within 90 s"; }
  sleep 0.2
done
pgrep -s "$pid" -f "^$root/usr/bin/quorvik\$" >/dev/null || fail "the page loaded, but not in the installed quorvik"
echo "ok: the installed window loaded its page"
