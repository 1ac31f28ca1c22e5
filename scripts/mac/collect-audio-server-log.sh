#!/usr/bin/env bash
# The audio server's log since the install started (as install.sh recorded
# it; the last 30 minutes without that record), info and debug messages
# included. On current macOS the audio server runs third-party plug-ins in a
# helper process of its own (com.apple.audio.Core-Audio-Driver-Service), so
# both it and coreaudiod are collected.
#   collect-audio-server-log.sh [OUT] [START]   START as "YYYY-MM-DD HH:MM:SS"
set -uo pipefail
source "$(dirname "$0")/common.sh"
out=${1:-coreaudiod.log}
start=${2:-$(cat "$QV_RUN_DIR/install-started" 2>/dev/null || true)}
if [ -n "$start" ]; then since=(--start "$start"); else since=(--last 30m); fi
log show --info --debug "${since[@]}" \
    --predicate 'process == "coreaudiod" OR process BEGINSWITH "com.apple.audio.Core-Audio-Driver-Service"' \
    > "$out" 2>&1
echo "wrote $out ($(wc -l < "$out") lines, from ${start:-30 minutes ago})"
