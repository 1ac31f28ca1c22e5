#!/usr/bin/env bash
# The built driver: a Mach-O bundle that exports only its factory, built for
# this machine's architecture and macOS 14; both Info.plists well-formed; the
# signature valid.
set -euo pipefail
source "$(dirname "$0")/common.sh"
executable=$QV_DRIVER/Contents/MacOS/QuorviaMicrophone
fail() { echo "FAIL: $*"; exit 1; }

file "$executable" | grep -q "Mach-O 64-bit bundle" || fail "$(file "$executable")"
echo "ok: $(file -b "$executable")"

exported=$(nm -gU "$executable" | awk '{print $3}' | sort -u)
[ "$exported" = "_QuorviaMicrophone_Create" ] || fail "exported symbols: $exported"
echo "ok: only QuorviaMicrophone_Create is exported"

archs=$(lipo -archs "$executable")
echo "$archs" | grep -qw "$(uname -m)" || fail "architectures $archs lack $(uname -m)"
echo "ok: architectures $archs"

minos=$(vtool -show-build "$executable" 2>/dev/null | awk '/minos/ {print $2; exit}')
[ -n "$minos" ] || minos=$(otool -l "$executable" | awk '/LC_BUILD_VERSION/ {f=1} f && /minos/ {print $2; exit}')
[ "$minos" = "14.0" ] || fail "minimum macOS is '$minos', not 14.0"
echo "ok: minimum macOS $minos"

plutil -lint "$QV_DRIVER/Contents/Info.plist" "$QV_INSTALLER_APP/Contents/Info.plist"
codesign --verify --strict --verbose=2 "$QV_DRIVER"
echo "ok: all static checks"
