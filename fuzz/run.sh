#!/usr/bin/env bash
# Runs the property fuzzer (built with the fuzz preset) for a bounded time,
# starting from the seed corpus, and fails on any finding. The seeds stay
# untouched: new inputs go to a scratch corpus under the build directory.
#
#   fuzz/run.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
fuzzer=build/fuzz/fuzz/property_fuzzer
work=build/fuzz/run/properties
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
log="$work/fuzz.log"

status=0
"$fuzzer" -max_total_time="$seconds" -print_final_stats=1 \
    -artifact_prefix="$work/artifacts/" "$work/corpus" fuzz/corpus/properties \
    >"$log" 2>&1 || status=$?

runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
echo "property fuzzer: ${runs:-unknown} executions in ${seconds} s (log: $log)"
findings=$(find "$work/artifacts" -type f | wc -l)
if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
    tail -n 60 "$log"
    echo "property fuzzer: FAILED (exit $status, $findings finding(s) in $work/artifacts)"
    exit 1
fi
