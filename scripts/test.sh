#!/usr/bin/env bash
# Installs what is missing, builds and runs every test: the whole suite with
# AddressSanitizer and UBSan, then the concurrency tests under
# ThreadSanitizer, the unit and host tests built with clang 16 and libc++ 16
# (the C++ library generation of the Mac's toolchain), the install tests in a
# release build, then the two fuzzers for a minute between them.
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

# Any C++20 library feature that libc++ 16 lacks fails here before it fails
# on a Mac. Leaves out the window (Debian's Qt is built against libstdc++).
echo "== libcxx: clang 16 with libc++ 16, unit and host tests"
cmake --preset libcxx >/dev/null
cmake --build --preset libcxx -j "$jobs"
ctest --preset libcxx -j "$jobs" | tee -a "$summaries"

# A test's outcome must not depend on the build type: the install tests
# copy the built driver, whose size does.
echo "== release-tests: Release build, install tests"
cmake --preset release-tests >/dev/null
cmake --build --preset release-tests -j "$jobs" --target installer_e2e_tests installer_app_x_tests \
    package_scripts_e2e_tests
ctest --preset release-tests -j "$jobs" | tee -a "$summaries"

echo "== fuzz: property calls and the IO path under libFuzzer, AddressSanitizer + UBSan"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$jobs"
bash fuzz/run.sh 60

# One closing line over the test runs (the fuzzers have failed the script
# above if they found anything).
awk '/tests passed, [0-9]+ tests failed out of/ {
        total += $NF; failed += $4
     }
     END { printf "tests: %d passed, %d failed\n", total - failed, failed }' "$summaries"
