#!/usr/bin/env bash
# Every shell script under scripts/ passes shellcheck (Debian's), its
# sourced files followed: the .sh files, and the package's scripts, which
# Installer runs by name.
# Usage: bash tests/scripts/shellcheck-scripts.sh SOURCE_DIR
set -euo pipefail
cd "$1"
scripts=()
while IFS= read -r -d '' path; do
    scripts+=("$path")
done < <(find scripts -type f \( -name '*.sh' -o -path 'scripts/mac/pkg/*' \) -print0 | sort -z)
[ ${#scripts[@]} -gt 0 ] || { echo "FAIL: no scripts found under scripts/"; exit 1; }
shellcheck --version | sed -n 2p
shellcheck -x "${scripts[@]}"
echo "ok: ${#scripts[@]} scripts pass shellcheck"
