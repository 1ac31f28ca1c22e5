#!/usr/bin/env bash
# Removes the installed driver with the installer core's own uninstall, then
# waits until the audio server no longer publishes its devices.
set -euo pipefail
source "$(dirname "$0")/common.sh"
sudo "$QV_INSTALL_TOOL" uninstall "$QV_INSTALLER_APP"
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
