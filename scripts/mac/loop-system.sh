#!/usr/bin/env bash
# Plays the test signal into the installed Feed and records the installed
# microphone through the audio server, as an application does; bit-exact or
# it fails.
set -euo pipefail
source "$(dirname "$0")/common.sh"
"$QV_HALHOST" loop --system --wait "$QV_SERVER_WAIT" --signal "${1:-10}"
