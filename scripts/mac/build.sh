#!/usr/bin/env bash
# Configures and builds the driver, halhost, the installer bundle that carries
# the driver and the installer core's command line, for this Mac's own
# architecture. The installer's window (Qt) is left out: nothing here needs it.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$QV_SOURCE_DIR"
cmake --preset macos-native -DQV_BUILD_INSTALLER_APP=OFF
cmake --build --preset macos-native --target QuorviaMicrophone
# Until the build signs the driver itself: an ad hoc signature, so that the
# bundle is sealed before the installer bundle takes its copy.
if ! codesign --verify --strict "$QV_DRIVER" 2>/dev/null; then
    codesign --force --sign - "$QV_DRIVER"
fi
cmake --build --preset macos-native --target halhost qv-install QuorviaMicrophoneInstallerBundle
