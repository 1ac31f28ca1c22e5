#!/usr/bin/env bash
# Installs the driver the built installer bundle carries, with the installer
# core's own install (the window's code path), as root; the audio server is
# ended and launchd starts it again. Records first when it started and what
# the HAL folder held, for the log and the uninstall check.
set -euo pipefail
source "$(dirname "$0")/common.sh"
mkdir -p "$QV_RUN_DIR"
date '+%Y-%m-%d %H:%M:%S' > "$QV_RUN_DIR/install-started"
ls -A "$QV_HAL_DIR" 2>/dev/null | grep -vx 'QuorviaMicrophone.driver' > "$QV_RUN_DIR/hal-before" || true
sudo "$QV_INSTALL_TOOL" install "$QV_INSTALLER_APP"
