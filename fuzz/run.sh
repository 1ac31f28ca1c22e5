#!/usr/bin/env bash
# Runs both fuzzers (built with the fuzz preset) for a bounded time in all,
# each starting from its seed corpus, and fails on any finding. The property
# fuzzer gets a third of the time: its coverage stops growing within
# seconds, while the IO fuzzer's sequences keep finding new states. The
# seeds stay untouched: new inputs go to scratch corpora under the build
# directory.
#
#   fuzz/run.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-60}
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -lt 2 ]; then
    echo "usage: fuzz/run.sh [seconds, at least 2]" >&2
    exit 2
fi
property_seconds=$((seconds / 3))
io_seconds=$((seconds - property_seconds))

# fuzz <name> <binary> <seed corpus> <seconds>
fuzz() {
    local name=$1 fuzzer=build/fuzz/fuzz/$2 seeds=$3 time=$4
    local work=build/fuzz/run/$name
    rm -rf "$work"
    mkdir -p "$work/corpus" "$work/artifacts"
    local log="$work/fuzz.log"

    local status=0
    "$fuzzer" -max_total_time="$time" -print_final_stats=1 \
        -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds" \
        >"$log" 2>&1 || status=$?

    local runs coverage findings
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    # The last status line: "cov:" counts the code edges reached, "ft:" the
    # features (edges and how often each ran) that guide the fuzzer.
    coverage=$(grep -o 'cov: [0-9]* ft: [0-9]*' "$log" | tail -n 1 || true)
    echo "$name fuzzer: ${runs:-unknown} executions in ${time} s, ${coverage:-no coverage line} (log: $log)"
    findings=$(find "$work/artifacts" -type f | wc -l)
    if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ]; then
        tail -n 60 "$log"
        echo "$name fuzzer: FAILED (exit $status, $findings finding(s) in $work/artifacts)"
        return 1
    fi
}

failed=0
fuzz property property_fuzzer fuzz/corpus/properties "$property_seconds" || failed=1
fuzz io io_fuzzer fuzz/corpus/io "$io_seconds" || failed=1
exit "$failed"
