#!/usr/bin/env bash
# The built bundle in halhost's own process, before anything is installed.
set -euo pipefail
source "$(dirname "$0")/common.sh"
hal=$(mktemp -d)
trap 'rm -rf "$hal"' EXIT
ln -s "$QV_DRIVER" "$hal/QuorviaMicrophone.driver"
"$QV_HALHOST" list --hal "$hal"
"$QV_HALHOST" loop --hal "$hal" --signal "${1:-5}"
