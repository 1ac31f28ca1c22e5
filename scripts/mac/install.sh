#!/usr/bin/env bash
# Installs the driver the built installer bundle carries, with the installer
# core's own install (the window's code path), as root; the audio server is
# ended and launchd starts it again. Records first when it started and what
# the HAL folder held, for the log and the removal check.
set -euo pipefail
source "$(dirname "$0")/common.sh"
record_before_install
sudo "$QV_INSTALL_TOOL" install "$QV_INSTALLER_APP"
