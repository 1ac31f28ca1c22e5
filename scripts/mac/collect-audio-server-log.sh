#!/usr/bin/env bash
# The audio server's log of the last ten minutes, for a failed run.
set -uo pipefail
out=${1:-coreaudiod.log}
log show --predicate 'process == "coreaudiod"' --last 10m > "$out" 2>&1
echo "wrote $out ($(wc -l < "$out") lines)"
