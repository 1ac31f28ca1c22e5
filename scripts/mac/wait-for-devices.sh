#!/usr/bin/env bash
# Waits until the audio server publishes the microphone and the Feed, then
# lists the system's devices.
set -euo pipefail
source "$(dirname "$0")/common.sh"
for (( waited = 0; waited < QV_SERVER_WAIT; waited += 2 )); do
    listing=$("$QV_HALHOST" list --system 2>&1 || true)
    if grep -q 'virtualmicrophone$' <<<"$listing" && grep -q 'virtualmicrophone.feed$' <<<"$listing"; then
        echo "$listing"
        exit 0
    fi
    sleep 2
done
echo "FAIL: the devices did not appear within $QV_SERVER_WAIT s"
echo "$listing"
exit 1
