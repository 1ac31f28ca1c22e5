#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the whole suite with
# AddressSanitizer and UBSan, then the concurrency tests under
# ThreadSanitizer, then the two fuzzers for a minute between them.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
jobs=$(nproc)
summaries=$(mktemp)
trap 'rm -f "$summaries"' EXIT

echo "== dev: AddressSanitizer + UBSan, all tests"
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$jobs"
ctest --preset dev -j "$jobs" | tee -a "$summaries"

echo "== tsan: ThreadSanitizer, concurrency tests"
cmake --preset tsan >/dev/null
cmake --build --preset tsan -j "$jobs"
ctest --preset tsan -j "$jobs" | tee -a "$summaries"

echo "== fuzz: property calls and the IO path under libFuzzer, AddressSanitizer + UBSan"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
bash fuzz/run.sh 60

# One closing line over both test runs (the fuzzers have failed the script
# above if they found anything).
awk '/tests passed, [0-9]+ tests failed out of/ {
        total += $NF; failed += $4
     }
     END { printf "tests: %d passed, %d failed\n", total - failed, failed }' "$summaries"
