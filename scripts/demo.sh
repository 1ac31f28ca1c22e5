#!/usr/bin/env bash
# The main job: installs what is missing, builds the release bundles, shows
# what the plug-in and the installer carry, and measures the data path.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

show_tree() {
    echo "Built $1:"
    find "$1" -mindepth 1 | sed "s|^$1/|  |" | sort
    echo
}

build=build/release
driver=$build/QuorviaMicrophone.driver
show_tree "$driver"
show_tree "$build/QuorviaMicrophoneInstaller.app"

echo "The plug-in's Info.plist:"
plistutil -i "$driver/Contents/Info.plist" -f xml 2>/dev/null | sed 's/^/  /' ||
    sed 's/^/  /' "$driver/Contents/Info.plist"
echo
echo "Symbols the plug-in exports:"
nm -D --defined-only "$driver/Contents/MacOS/QuorviaMicrophone" | awk '{print "  " $3}'
echo

echo "The IO path against its baselines (ratios measured in this run):"
"$build/bench/io_path_benchmarks" --benchmark_color=false 2>&1 | sed -n '/^Ratios/,$p'
