#!/usr/bin/env bash
# The plug-in exports exactly one symbol: the factory its Info.plist names.
set -euo pipefail
exported=$(nm -D --defined-only "$1" | awk '{print $3}' | sort -u)
if [ "$exported" != "QuorviaMicrophone_Create" ]; then
    echo "exported symbols:"; echo "$exported"
    exit 1
fi
echo "only QuorviaMicrophone_Create is exported"
