#!/usr/bin/env bash
# Runs every benchmark of the project one after another and prints one table: each
# figure beside its anchor from the same run and the ratio, or its target.
#
#   bench/all.sh [BUILD_DIR]                       (default: build)
#
# QUORVIK_SOAK_MINUTES   length of each soak (default 1; bench/soak/run.sh alone defaults to 10,
#                        bench/soak/devices.sh to 30)
# QUORVIK_BENCH_ONLY     names to run, e.g. "scan soak" (default: all)
# QUORVIK_IDLE_MINUTES   how long the product binary idles before its last memory figure
#                        (default 1; bench/window/product.sh alone defaults to 10)
# QUORVIK_LOGGER_MINUTES how long the data logger runs in page_logger (default 1;
#                        bench/page/logger.sh alone defaults to 10)
# QUORVIK_BENCH_BEFORE   another build folder whose product binary and quorvik-headless
#                        (slave_serve) are measured beside this one's, for before/after
#                        figures (default: none)
#
# Each benchmark's own output goes to the terminal and to BUILD_DIR/bench-all/NAME.log;
# the figures they record go to BUILD_DIR/bench-all/figures.jsonl (one JSON line each,
# through QUORVIK_BENCH_OUT), the table to BUILD_DIR/bench-all/table.txt. About 10
# minutes with the 1-minute soaks, idle and logger besides the fuzz build, at most 91 by the time limits. Exit status 1 when a
# benchmark failed or timed out.
set -uo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)" || exit 2
soak_minutes="${QUORVIK_SOAK_MINUTES:-1}"
product_minutes="${QUORVIK_IDLE_MINUTES:-1}"
logger_minutes="${QUORVIK_LOGGER_MINUTES:-1}"
only="${QUORVIK_BENCH_ONLY:-}"
for minutes in "QUORVIK_SOAK_MINUTES=$soak_minutes" "QUORVIK_IDLE_MINUTES=$product_minutes" "QUORVIK_LOGGER_MINUTES=$logger_minutes"; do
  if [[ ! "${minutes#*=}" =~ ^[1-9][0-9]*$ ]]; then
    echo "${minutes%%=*} must be a whole number of minutes, not '${minutes#*=}'" >&2
    exit 2
  fi
done

# One line per benchmark: name, what it needs ("-" or "window": the window build),
# time limit in seconds (an arithmetic expression without spaces), and the command, run
# from the repository root with $build set.
# A benchmark adds its figures to the file named by $QUORVIK_BENCH_OUT
# (bench/support/bench_result.hpp and .mjs); name its figures' "bench" as here.
BENCHMARKS=(
  'sim_tick     -       120 cmake --build "$build" --target bench_sim_tick'
  'scan         -       120 cmake --build "$build" --target bench_scan'
  'unit_scan    -       180 cmake --build "$build" --target bench_unit_scan'
  'master_read  -       300 cmake --build "$build" --target bench_master_read'
  'slave_serve  -       300 cmake --build "$build" --target bench_slave_serve'
  'rtu_master   -       300 cmake --build "$build" --target bench_rtu_master'
  'sim_site     -       120 cmake --build "$build" --target bench_sim_site'
  'slave_delay  -       120 cmake --build "$build" --target bench_slave_delay'
  'soak         -       soak_minutes*60+180 bench/soak/run.sh "$build" "$soak_minutes"'
  'devices      -       90 bench/devices/run.sh "$build"'
  'soak_devices -       soak_minutes*60+240 bench/soak/devices.sh "$build" "$soak_minutes"'
  'window       window  300 bench/window/run.sh "$build"'
  'product      window  product_minutes*60+300 bench/window/product.sh "$build" "$product_minutes" $QUORVIK_BENCH_BEFORE'
  'page         window  300 bench/page/run.sh "$build"'
  'page_logger  window  logger_minutes*60+240 bench/page/logger.sh "$build" "$((logger_minutes*60))"'
  'poll_tabs    window  180 bench/window/poll_tabs.sh "$build"'
  'slave_load_1000 window 300 bench/window/slave_load.sh "$build" 1000 60'
  'slave_load_2000 window 300 bench/window/slave_load.sh "$build" 2000 60'
  # Not a benchmark: keeps the fuzz script's README command working in a short form.
  'fuzz         -       1200 ./scripts/fuzz.sh 10'
)

out="$build/bench-all"
mkdir -p "$out"
figures="$out/figures.jsonl"
status="$out/status.tsv"
: >"$figures"
: >"$status"
QUORVIK_BENCH_BEFORE="${QUORVIK_BENCH_BEFORE:-}"
export QUORVIK_BENCH_OUT="$figures" build soak_minutes product_minutes logger_minutes QUORVIK_BENCH_BEFORE

has_window=0
if grep -q '^QUORVIK_WINDOW:BOOL=ON' "$build/CMakeCache.txt" 2>/dev/null; then has_window=1; fi
echo "building in $build"
targets=(quorvik-headless)
((has_window)) && targets+=(quorvik quorvik-automation minimal_page)
if ! cmake --build "$build" --target "${targets[@]}" >"$out/build.log" 2>&1; then
  tail -n 30 "$out/build.log"
  echo "the build failed (see $out/build.log)"
  exit 1
fi

failed=0
started=$(date +%s)
for entry in "${BENCHMARKS[@]}"; do
  read -r name needs limit command <<<"$entry"
  if [[ -n "$only" && " $only " != *" $name "* ]]; then continue; fi
  limit=$((limit))
  log="$out/$name.log"
  if [[ "$needs" == window && $has_window == 0 ]]; then
    printf '%s\tskipped: no window in this build\t0\t%s\n' "$name" "$log" >>"$status"
    continue
  fi
  echo
  echo "== $name (time limit ${limit} s) $(date -u +%H:%M:%S)"
  t0=$(date +%s)
  # timeout signals the whole process group, so xvfb-run, the driver and the window go too.
  timeout -k 10 "$limit" bash -c "cd \"\$0\" && $command" "$root" 2>&1 | tee "$log"
  rc=${PIPESTATUS[0]}
  seconds=$(($(date +%s) - t0))
  case $rc in
    0) state=ok ;;
    124 | 137) state="timed out after ${limit} s"; failed=1 ;;
    *) state="failed, exit $rc"; failed=1 ;;
  esac
  printf '%s\t%s\t%s\t%s\n' "$name" "$state" "$seconds" "$log" >>"$status"
done

echo
echo "== all benchmarks: $(($(date +%s) - started)) s, $(nproc) cores, load average $(cut -d' ' -f1-3 /proc/loadavg)"
/usr/bin/python3 "$root/bench/report.py" "$figures" "$status" | tee "$out/table.txt"
exit $failed
