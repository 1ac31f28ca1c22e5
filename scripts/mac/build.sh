#!/usr/bin/env bash
# Configures and builds the driver, halhost, the installer bundle that carries
# the driver (the build signs the driver, ad hoc unless QV_CODESIGN_IDENTITY
# names a certificate, before it copies it in) and the installer core's
# command line: the driver universal (x86_64 and arm64, as every Apple build
# makes it), the rest for this Mac's own architecture. The installer's window
# (Qt) is left out: nothing here needs it.
set -euo pipefail
source "$(dirname "$0")/common.sh"
cd "$QV_SOURCE_DIR"
cmake --preset macos-native -DQV_BUILD_INSTALLER_APP=OFF
cmake --build --preset macos-native --target QuorviaMicrophoneInstallerBundle halhost qv-install
