#!/usr/bin/env bash
# Compiler launcher: runs one compile when one of a machine-wide number of slots is free.
# Compiles of the Asio coroutine code take up to 1 GiB each; several builds side by side
# (a developer's, a sanitizer build, CI) must not push the machine into swap together.
# Slots default to one per 1.5 GiB of memory; QUORVIK_COMPILE_SLOTS overrides.
set -u
slots="${QUORVIK_COMPILE_SLOTS:-}"
if [[ -z "$slots" ]]; then
  mem_kib=$(awk '/^MemTotal:/ {print $2}' /proc/meminfo)
  slots=$(( mem_kib / 1572864 ))
  (( slots >= 1 )) || slots=1
fi
dir="${TMPDIR:-/tmp}/quorvik-compile-slots"
mkdir -p "$dir" 2>/dev/null
while :; do
  for ((i = 1; i <= slots; i++)); do
    exec {fd}>>"$dir/$i" || continue
    if flock -n "$fd"; then
      "$@"
      rc=$?
      exec {fd}>&-
      exit $rc
    fi
    exec {fd}>&-
  done
  sleep 0.1
done
