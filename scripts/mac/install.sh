#!/usr/bin/env bash
# Installs the driver the built installer bundle carries, with the installer
# core's own install (the window's code path), as root; the audio server is
# ended and launchd starts it again.
set -euo pipefail
source "$(dirname "$0")/common.sh"
sudo "$QV_INSTALL_TOOL" install "$QV_INSTALLER_APP"
