#!/usr/bin/env bash
# Runs every benchmark of the build folder given as $1.
#
# The benchmarks that talk to tamrin-sim run twice: as they come, and with
# both processes on one CPU. On an idle machine a process that slept through
# the 1 ms reply latency takes tens of microseconds to be woken on another
# CPU; on one CPU the simulator's reply hands over directly, so that run
# shows what the protocol and the link themselves cost.
set -euo pipefail
build=${1:-build}
shopt -s nullglob
for b in "$build"/bench/bench_*; do
  [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  "$b" --benchmark_counters_tabular=true
  case "$(basename "$b")" in
    bench_link|bench_firmware)
      if command -v taskset >/dev/null 2>&1; then
        echo "== $(basename "$b") (simulator and program on one CPU)"
        taskset -c 0 "$b" --benchmark_counters_tabular=true
      fi
      ;;
  esac
done
