#!/usr/bin/env bash
# Removes the installed driver with the installer core's own uninstall,
# checks that nothing of it is left in the HAL folder, then waits until the
# audio server no longer publishes its devices.
set -euo pipefail
source "$(dirname "$0")/common.sh"
sudo "$QV_INSTALL_TOOL" uninstall "$QV_INSTALLER_APP"
# Nothing of ours left: the HAL folder holds what it held before the install
# (as install.sh recorded it), and no temporary folder lies beside it.
if [ -f "$QV_RUN_DIR/hal-before" ]; then
    after=$(ls -A "$QV_HAL_DIR" 2>/dev/null || true)
    if [ "$after" != "$(cat "$QV_RUN_DIR/hal-before")" ]; then
        echo "FAIL: the HAL folder holds other things than before the install:"
        diff <(cat "$QV_RUN_DIR/hal-before") <(echo "$after") || true
        exit 1
    fi
elif [ -e "$QV_INSTALLED" ]; then
    echo "FAIL: $QV_INSTALLED is still there"
    exit 1
fi
if [ -n "$(find "$(dirname "$QV_HAL_DIR")" -maxdepth 1 -name '.QuorviaMicrophoneInstaller-*')" ]; then
    echo "FAIL: a temporary folder of the installer is left beside the HAL folder"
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
