#!/usr/bin/env bash
# What a downloaded release shows before anything is installed: the
# package's payload (the driver at its HAL path, owned by root:wheel, 755/644)
# and its scripts, read with pkgutil --expand; the signatures where the files
# are signed; and Gatekeeper's verdict where they are notarized.
#
#   check-release.sh DMG PKG
set -euo pipefail
fail() { echo "FAIL: $*"; exit 1; }
if [ $# -ne 2 ]; then
    echo "usage: $0 DMG PKG" >&2
    exit 2
fi
dmg=$1
pkg=$2

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pkgutil --expand "$pkg" "$work/expanded"
component="$work/expanded/QuorviaMicrophone-component.pkg"
[ -d "$component" ] || fail "no component package in $pkg"
for script in preinstall postinstall lock.sh; do
    [ -f "$component/Scripts/$script" ] || fail "the package lacks the script $script"
done
echo "ok: the scripts: $(cd "$component/Scripts" && echo *)"
# The bill of materials: path, mode, owner/group.
lsbom -p fMUG "$component/Bom" > "$work/bom"
cat "$work/bom"
grep -q '^\./Library/Audio/Plug-Ins/HAL/QuorviaMicrophone.driver/Contents/MacOS/QuorviaMicrophone[[:space:]]' \
    "$work/bom" || fail "the payload lacks the driver's program at its HAL path"
wrong=$(awk -F'\t' '$3 != "root" || $4 != "wheel" || ($2 !~ /^[-d]rwxr-xr-x$/ && $2 !~ /^-rw-r--r--$/)' "$work/bom")
[ -z "$wrong" ] || fail "payload entries not root:wheel 755/644: $wrong"
if grep -v '^\./Library' "$work/bom" | grep -qv '^\.[[:space:]]'; then
    fail "the payload holds things outside /Library"
fi
echo "ok: the payload is the driver at its HAL path, root:wheel, 755 and 644"
grep -q '<os-version min="14.0"/>' "$work/expanded/Distribution" || fail "the distribution does not require macOS 14"
echo "ok: the distribution refuses macOS older than 14"

if pkgutil --check-signature "$pkg"; then
    echo "ok: the package's signature"
else
    echo "NOTE: the package is not signed"
fi
if codesign --verify --strict "$dmg" 2>/dev/null; then
    echo "ok: the disk image's signature"
    if spctl --assess --type open --context context:primary-signature --verbose=2 "$dmg" &&
       spctl --assess --type install --verbose=2 "$pkg"; then
        echo "ok: Gatekeeper accepts the disk image and the package"
    else
        echo "NOTE: Gatekeeper refuses them (not notarized)"
        [ -z "${QV_REQUIRE_NOTARIZED:-}" ] || fail "notarization was required"
    fi
else
    echo "NOTE: the disk image is not signed (an ad-hoc release): Gatekeeper checks skipped"
fi
mount=$(mktemp -d)
hdiutil attach -nobrowse -readonly -mountpoint "$mount" "$dmg" > /dev/null
app="$mount/QuorviaMicrophoneInstaller.app"
status=0
[ -d "$app" ] || { echo "FAIL: no application in the disk image"; status=1; }
[ "$status" -ne 0 ] || codesign --verify --deep --strict --verbose=2 "$app" || status=1
if [ "$status" -eq 0 ] && codesign --display --verbose=2 "$app" 2>&1 | grep -q 'Authority=Developer ID'; then
    spctl --assess --type execute --verbose=4 "$app" || echo "NOTE: Gatekeeper refuses the application (not notarized)"
fi
hdiutil detach "$mount" > /dev/null
[ "$status" -eq 0 ] || exit 1
echo "ok: the disk image holds the application, its seal intact"
