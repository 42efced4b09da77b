#!/usr/bin/env bash
# Builds the fuzz targets of fuzz/ with clang-14 (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) into build-fuzz/ (or $QUORVIK_FUZZ_BUILD_DIR) and runs each
# for a bounded time, one after another.
#   scripts/fuzz.sh [seconds per target, default 60] [target ...]
# Targets: request_service, reply_decode, command_args, tcp_answer, slave_units,
# site_file, word_order, unit_answer (default: all).
# Each starts from fuzz/corpus/<target>/ (never written) and a working corpus kept in
# the build folder. A crashing input lands in build-fuzz/artifacts/<target>/; the script
# then exits 1. Exits 0 when no target found anything.
set -uo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORVIK_FUZZ_BUILD_DIR:-$here/build-fuzz}"
seconds="${1:-60}"
shift || true
targets=("$@")
((${#targets[@]})) || targets=(request_service reply_decode command_args tcp_answer slave_units site_file word_order unit_answer)

CC=clang-14 CXX=clang++-14 cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g -D_GLIBCXX_ASSERTIONS" -DQUORVIK_FUZZ=ON -DQUORVIK_WINDOW=OFF >/dev/null || exit 1
# clang's compiles of the coroutine code are as heavy as g++'s: keep few at a time.
cmake --build "$build" -j4 --target fuzz_targets || { echo "fuzz build failed"; exit 1; }

export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

status=0
summary=()
for t in "${targets[@]}"; do
  exe="$build/fuzz/fuzz_$t"
  [[ -x "$exe" ]] || { echo "no fuzz target $t"; status=1; continue; }
  work="$build/corpus/$t"
  artifacts="$build/artifacts/$t"
  mkdir -p "$work" "$artifacts"
  dict=()
  [[ -f "$here/fuzz/$t.dict" ]] && dict=(-dict="$here/fuzz/$t.dict")
  log="$build/fuzz-$t.log"
  echo "fuzz: $t for ${seconds}s"
  "$exe" "$work" "$here/fuzz/corpus/$t" "${dict[@]}" -max_total_time="$seconds" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts/" >"$log" 2>&1
  rc=$?
  execs=$(sed -nE 's/^stat::number_of_executed_units: *([0-9]+).*/\1/p' "$log" | tail -n1)
  if [[ $rc -ne 0 ]]; then
    status=1
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*runtime error|.*property failed|artifact_prefix.*Test unit written)' "$log" | head -n 5
    summary+=("$t: FOUND A FAULT after ${execs:-?} runs (log $log, input in $artifacts/)")
  else
    summary+=("$t: ${execs:-?} runs, nothing found")
  fi
done

echo
printf '%s\n' "${summary[@]}"
exit $status
