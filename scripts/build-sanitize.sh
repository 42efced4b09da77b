#!/usr/bin/env bash
# Configures and builds the sanitizer build into build-sanitize/ (or
# $QUORVIK_SANITIZE_BUILD_DIR): AddressSanitizer with LeakSanitizer and
# UndefinedBehaviorSanitizer over the C++ test binary, the headless host the tests drive,
# and the fuzz corpus replays. No window, no benchmarks.
# -O0: the sanitizers check every access just the same, the compile takes a third less
# time than at -O1 (it is mostly Asio's coroutine templates), and g++'s optimiser raises
# no false warnings against the instrumented code. -g1 keeps file:line in the reports.
# libstdc++'s assertions add what the sanitizers cannot see: an index past a container's
# size but inside its memory, front() of an empty one, the value of an empty optional.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QUORVIK_SANITIZE_BUILD_DIR:-$here/build-sanitize}"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_CXX_FLAGS_DEBUG="-O0 -g1 -D_GLIBCXX_ASSERTIONS" -DQUORVIK_SANITIZE=ON -DQUORVIK_WINDOW=OFF "$@" >/dev/null
cmake --build "$build" -j"$(nproc)" --target quorvik_tests fuzz_replays
