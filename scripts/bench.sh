#!/usr/bin/env bash
# Builds the release bundles and measures the data path against its
# baselines (ratios measured in the same run; nothing is asserted).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

echo "The IO path against its baselines (ratios measured in this run):"
build/release/bench/io_path_benchmarks --benchmark_color=false 2>&1 | sed -n '/^Ratios/,$p'
echo
echo "halhost's loops against their floors (ratios measured in this run):"
build/release/bench/loop_benchmarks --benchmark_color=false 2>&1 | sed -n '/^Ratios/,$p'

# ---- The IO thread's worst case ----
# The plug-in's per-cycle calls on a real-time thread (SCHED_FIFO when the
# machine allows it), alone and beside ordinary threads that take the
# driver's lock ('goin', StartIO/StopIO) on the same and the other core:
# the tail of every cycle, and its ratios to the thread alone.
echo
echo "The IO thread's worst case beside the lock's users (ratios measured in this run):"
build/release/bench/io_worst_case_bench
