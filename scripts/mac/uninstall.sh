#!/usr/bin/env bash
# Removes the installed driver with the installer core's own uninstall, then
# checks that nothing of it is left and the devices are gone.
set -euo pipefail
source "$(dirname "$0")/common.sh"
sudo "$QV_INSTALL_TOOL" uninstall "$QV_INSTALLER_APP"
bash "$(dirname "$0")/check-removed.sh"
