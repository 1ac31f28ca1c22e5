# Shared by the scripts in scripts/mac/: where the build and its products are.
# Each script can be run by hand on a Mac from the checkout's top directory.
QV_SOURCE_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
QV_BUILD_DIR=${QV_BUILD_DIR:-$QV_SOURCE_DIR/build/macos-native}
QV_DRIVER=$QV_BUILD_DIR/QuorviaMicrophone.driver
QV_INSTALLER_APP=$QV_BUILD_DIR/QuorviaMicrophoneInstaller.app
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
