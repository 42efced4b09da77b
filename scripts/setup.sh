#!/usr/bin/env bash
# Installs everything the build, the window and the test suite need on Debian 12.
# Idempotent: packages already present are not touched; npm install runs only when
# the lock file or package.json changed since the last install.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

APT_PACKAGES=(
  build-essential cmake pkg-config ninja-build
  libboost1.81-dev nlohmann-json3-dev libspdlog-dev libfmt-dev libssl-dev
  libgtest-dev googletest
  libwebkit2gtk-4.1-dev libglib2.0-dev-bin
  xvfb xauth x11-utils webkit2gtk-driver imagemagick fonts-noto-color-emoji
  python3 python3-pymodbus python3-serial mbpoll libmodbus-dev socat tshark
  clang-14 libclang-rt-14-dev
  nodejs npm net-tools
  desktop-file-utils appstream lintian dpkg-dev
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
# Node.js from the image may already be on PATH without Debian's package.
if command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1; then
  filtered=()
  for p in "${missing[@]}"; do [[ "$p" == nodejs || "$p" == npm ]] || filtered+=("$p"); done
  missing=("${filtered[@]}")
fi

if ((${#missing[@]})); then
  sudo_cmd=()
  [[ $(id -u) -eq 0 ]] || sudo_cmd=(sudo)
  echo "setup: installing ${missing[*]}" >&2
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Page toolchain (Vite, Preact, Vitest) and the WebDriver client for window tests.
install_npm() {
  local dir="$1"
  [[ -f "$dir/package.json" ]] || return 0
  local stamp="$dir/node_modules/.setup-stamp"
  local sum
  sum=$(cat "$dir/package.json" "$dir/package-lock.json" 2>/dev/null | sha256sum | cut -d' ' -f1)
  if [[ -f "$stamp" && "$(cat "$stamp")" == "$sum" ]]; then return 0; fi
  echo "setup: npm install in $dir" >&2
  if [[ -f "$dir/package-lock.json" ]]; then
    (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error)
  else
    (cd "$dir" && npm install --no-audit --no-fund --loglevel=error)
  fi
  echo "$sum" > "$stamp"
}
install_npm "$here/ui"
install_npm "$here/tests/e2e"
