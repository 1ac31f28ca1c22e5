#!/usr/bin/env bash
# The main job: installs what is missing, builds the release bundles and
# shows what the microphone plug-in bundle contains.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release

bundle=build/release/QuorviaMicrophone.driver
echo
echo "Built $bundle:"
find "$bundle" -mindepth 1 | sed "s|^$bundle/|  |" | sort
echo
echo "Info.plist:"
plistutil -i "$bundle/Contents/Info.plist" -f xml 2>/dev/null | sed 's/^/  /' || cat "$bundle/Contents/Info.plist"
echo
echo "Exported symbols of the plug-in:"
nm -D --defined-only "$bundle/Contents/MacOS/QuorviaMicrophone" | awk '$2 ~ /[TW]/ {print "  " $3}'
