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
