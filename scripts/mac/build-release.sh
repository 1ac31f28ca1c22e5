#!/usr/bin/env bash
# The release build: the driver and the installer application, both
# universal (x86_64 and arm64), with Qt's official universal binaries
# (install-qt-universal.sh), macdeployqt and inside-out signing as every Mac
# build does them, into build/macos.
#
#   build-release.sh VERSION QT_PREFIX [IDENTITY]
#
# IDENTITY is "Developer ID Application: …" or "-" (ad hoc, the default).
# VERSION becomes CFBundleShortVersionString of both bundles (digits and
# dots, e.g. 1.2.0).
set -euo pipefail
source "$(dirname "$0")/common.sh"
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
    echo "usage: $0 VERSION QT_PREFIX [IDENTITY]" >&2
    exit 2
fi
version=$1
qt=$2
identity=${3:--}
if [[ ! "$version" =~ ^[0-9]+(\.[0-9]+){0,2}$ ]]; then
    echo "$0: the version must be one to three numbers joined by dots, not '$version'" >&2
    exit 1
fi
cd "$QV_SOURCE_DIR"
cmake --preset macos -DCMAKE_PREFIX_PATH="$qt" -DQV_CODESIGN_IDENTITY="$identity" \
    -DQV_SHORT_VERSION="$version" -DQV_BUNDLE_VERSION="$version"
cmake --build --preset macos --target QuorviaMicrophoneInstallerSigned
