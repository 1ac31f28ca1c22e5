# shellcheck shell=bash disable=SC2034  # sourced: the scripts use what they need
# Shared by the scripts in scripts/mac/: where the build and its products are.
# Each script can be run by hand on a Mac from the checkout's top directory.
QV_SOURCE_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
QV_BUILD_DIR=${QV_BUILD_DIR:-$QV_SOURCE_DIR/build/macos-native}
QV_DRIVER=$QV_BUILD_DIR/QuorviaMicrophone.driver
# The release job's checks of the installed copy compare it with the release
# build's application instead.
QV_INSTALLER_APP=${QV_INSTALLER_APP:-$QV_BUILD_DIR/QuorviaMicrophoneInstaller.app}
QV_HALHOST=$QV_BUILD_DIR/host/halhost
QV_INSTALL_TOOL=$QV_BUILD_DIR/installer/qv-install
# How long the audio server may take to come back after it was ended.
QV_SERVER_WAIT=${QV_SERVER_WAIT:-180}
# What the install step records for the later steps: when it started (the
# audio server's log is read from then on) and what the HAL folder held
# before (the uninstall must leave it so).
QV_RUN_DIR=$QV_BUILD_DIR/mac-run
QV_HAL_DIR=/Library/Audio/Plug-Ins/HAL
QV_INSTALLED=$QV_HAL_DIR/QuorviaMicrophone.driver
# The package's receipt, as its uninstall script names it.
QV_PKG_ID=$(sed -n 's/^receipt=//p' "$QV_SOURCE_DIR/scripts/mac/pkg/uninstall.sh")

# The HAL folder's entries but the driver and the install lock's file (which
# stays once made), one a line.
hal_contents() {
    local entry
    for entry in "$QV_HAL_DIR"/* "$QV_HAL_DIR"/.[!.]*; do
        [ -e "$entry" ] || [ -L "$entry" ] || continue
        entry=${entry##*/}
        case $entry in
            QuorviaMicrophone.driver | .QuorviaMicrophone.lock) ;;
            *) echo "$entry" ;;
        esac
    done
}

record_before_install() {
    mkdir -p "$QV_RUN_DIR"
    date '+%Y-%m-%d %H:%M:%S' > "$QV_RUN_DIR/install-started"
    hal_contents > "$QV_RUN_DIR/hal-before"
}
