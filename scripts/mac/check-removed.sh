#!/usr/bin/env bash
# After a removal: nothing of the driver is left in the HAL folder (it holds
# what it held before the install, as install.sh or install-pkg.sh recorded
# it; the install lock's file, which stays, aside), no temporary folder lies
# beside it, and the audio server no longer publishes the devices.
set -euo pipefail
source "$(dirname "$0")/common.sh"
if [ -f "$QV_RUN_DIR/hal-before" ]; then
    after=$(hal_contents)
    if [ "$after" != "$(cat "$QV_RUN_DIR/hal-before")" ]; then
        echo "FAIL: the HAL folder holds other things than before the install:"
        diff <(cat "$QV_RUN_DIR/hal-before") <(echo "$after") || true
        exit 1
    fi
elif [ -e "$QV_INSTALLED" ]; then
    echo "FAIL: $QV_INSTALLED is still there"
    exit 1
fi
if [ -n "$(find "$(dirname "$QV_HAL_DIR")" -maxdepth 1 -name '.QuorviaMicrophone*')" ]; then
    echo "FAIL: a temporary folder of an install or removal is left beside the HAL folder"
    exit 1
fi
echo "ok: nothing of the driver left in or beside the HAL folder"
for (( waited = 0; waited < QV_SERVER_WAIT; waited += 2 )); do
    if listing=$("$QV_HALHOST" list --system 2>&1) && ! grep -q 'virtualmicrophone' <<<"$listing"; then
        echo "$listing"
        echo "ok: the devices are gone"
        exit 0
    fi
    sleep 2
done
echo "FAIL: the devices are still published after $QV_SERVER_WAIT s"
exit 1
