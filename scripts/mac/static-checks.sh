#!/usr/bin/env bash
# The built driver and the copy the installer bundle carries: each a Mach-O
# bundle with an x86_64 and an arm64 slice (a Mac of either kind may receive
# the installer), each slice exporting only the factory and built for macOS
# 14, the signature valid; the carried copy the same as the built one; both
# Info.plists well-formed.
set -euo pipefail
source "$(dirname "$0")/common.sh"
fail() { echo "FAIL: $*"; exit 1; }

check_driver() {
    local bundle=$1 what=$2
    local executable=$bundle/Contents/MacOS/QuorviaMicrophone
    [ -f "$executable" ] || fail "$what: no $executable"
    file "$executable" | grep -q "Mach-O universal binary" || fail "$what: $(file -b "$executable")"
    local archs
    archs=$(lipo -archs "$executable")
    for required in x86_64 arm64; do
        [[ " $archs " == *" $required "* ]] || fail "$what: architectures '$archs' lack $required"
    done
    echo "ok: $what has the slices $archs"
    for arch in $archs; do
        local exported minos
        exported=$(nm -arch "$arch" -gU "$executable" | awk '{print $3}' | sort -u | xargs)
        [ "$exported" = "_QuorviaMicrophone_Create" ] || fail "$what, $arch slice: exported symbols: ${exported:-none}"
        minos=$(vtool -arch "$arch" -show-build "$executable" 2>/dev/null | awk '/minos/ {print $2; exit}')
        [ -n "$minos" ] || minos=$(otool -arch "$arch" -l "$executable" | awk '/LC_BUILD_VERSION/ {f=1} f && /minos/ {print $2; exit}')
        [ "$minos" = "14.0" ] || fail "$what, $arch slice: minimum macOS is '$minos', not 14.0"
        echo "ok: $what, $arch slice: exports only QuorviaMicrophone_Create, minimum macOS $minos"
    done
    plutil -lint "$bundle/Contents/Info.plist"
    codesign --verify --strict --verbose=2 "$bundle"
}

check_driver "$QV_DRIVER" "the built driver"
carried=$QV_INSTALLER_APP/Contents/Resources/QuorviaMicrophone.driver
check_driver "$carried" "the driver the installer carries"
diff -r "$QV_DRIVER" "$carried" > /dev/null || fail "the carried driver differs from the built one"
echo "ok: the carried driver is the built one"
plutil -lint "$QV_INSTALLER_APP/Contents/Info.plist"
echo "ok: all static checks"
