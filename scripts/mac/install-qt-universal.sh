#!/usr/bin/env bash
# Installs Qt's official universal (x86_64 and arm64) macOS binaries for the
# release build, with aqtinstall, into QT_ROOT (default ~/Qt), and prints the
# folder to give CMake (CMAKE_PREFIX_PATH); on a hosted runner it also writes
# QT_PREFIX to $GITHUB_ENV.
#
#   install-qt-universal.sh [QT_ROOT]
#
# Both are pinned: aqtinstall to the commit of its release tag (checked: a
# git commit ID is a hash of the whole tree), installed into a virtual
# environment of its own; Qt to one version, each of whose archives
# aqtinstall checks against the SHA-256 that download.qt.io publishes for it
# before it unpacks it (it refuses an archive that does not match).
set -euo pipefail
qt_version=6.8.3
aqt_tag=v3.3.0
aqt_commit=b22c86daef2ceeab6635ee0851e089f7346ec286
root=${1:-$HOME/Qt}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone --quiet --depth 1 --branch "$aqt_tag" -c advice.detachedHead=false \
    https://github.com/miurahr/aqtinstall.git "$work/aqtinstall"
got=$(git -C "$work/aqtinstall" rev-parse HEAD)
if [ "$got" != "$aqt_commit" ]; then
    echo "FAIL: aqtinstall $aqt_tag is commit $got, not the pinned $aqt_commit" >&2
    exit 1
fi
echo "ok: aqtinstall $aqt_tag is the pinned commit $aqt_commit"
python3 -m venv "$work/venv"
"$work/venv/bin/python" -m pip install --quiet "$work/aqtinstall"
# What else the environment received, for the log.
"$work/venv/bin/python" -m pip freeze

# clang_64 is the universal build on macOS since Qt 6.2.
"$work/venv/bin/aqt" install-qt mac desktop "$qt_version" clang_64 --outputdir "$root"
prefix="$root/$qt_version/macos"
[ -x "$prefix/bin/macdeployqt" ] || { echo "FAIL: no macdeployqt in $prefix/bin" >&2; exit 1; }
archs=$(lipo -archs "$prefix/lib/QtCore.framework/QtCore")
[ "$archs" = "x86_64 arm64" ] || { echo "FAIL: QtCore has the slices '$archs'" >&2; exit 1; }
echo "ok: Qt $qt_version in $prefix, universal ($archs)"
[ -z "${GITHUB_ENV:-}" ] || echo "QT_PREFIX=$prefix" >> "$GITHUB_ENV"
echo "$prefix"
