#!/usr/bin/env bash
# What the release carries, before it is packed: every Mach-O file in the
# application (its program, Qt's frameworks and plug-ins) and in the driver,
# the built one and the carried one, has exactly the slices x86_64 and arm64;
# the application carries Qt's licence notices; every seal holds.
#
#   release-checks.sh APP DRIVER
set -euo pipefail
fail() { echo "FAIL: $*"; exit 1; }
if [ $# -ne 2 ]; then
    echo "usage: $0 APP DRIVER" >&2
    exit 2
fi
app=$1
driver=$2

machos=0
while IFS= read -r -d '' path; do
    file -b "$path" | grep -q '^Mach-O' || continue
    archs=$(lipo -archs "$path")
    [ "$archs" = "x86_64 arm64" ] || fail "$path has the slices '$archs', not 'x86_64 arm64'"
    machos=$((machos + 1))
done < <(find "$app" "$driver" -type f -print0)
[ "$machos" -ge 3 ] || fail "only $machos Mach-O files in $app and $driver"
echo "ok: all $machos Mach-O files read x86_64 arm64"

for notice in Qt-NOTICE.txt LGPL-3.0.txt GPL-3.0.txt; do
    [ -s "$app/Contents/Resources/Licenses/$notice" ] || fail "the application lacks Licenses/$notice"
done
echo "ok: the application carries Qt's licence notices"

diff -r "$driver" "$app/Contents/Resources/QuorviaMicrophone.driver" > /dev/null \
    || fail "the carried driver differs from the built one"
codesign --verify --strict --verbose=2 "$driver"
codesign --verify --deep --strict --verbose=2 "$app"
echo "ok: every seal holds"
