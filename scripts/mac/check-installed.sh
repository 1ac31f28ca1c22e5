#!/usr/bin/env bash
# The installed copy as the audio server finds it: the carried bundle itself,
# owned by root:wheel throughout, folders and programs 755 and every other
# file 644, no quarantine flag anywhere, a valid signature; and no temporary
# folder of the install left beside the HAL folder.
set -euo pipefail
source "$(dirname "$0")/common.sh"
fail() { echo "FAIL: $*"; exit 1; }

[ -d "$QV_INSTALLED" ] || fail "nothing installed at $QV_INSTALLED"
diff -r "$QV_INSTALLER_APP/Contents/Resources/QuorviaMicrophone.driver" "$QV_INSTALLED" > /dev/null \
    || fail "the installed copy differs from the carried one"
echo "ok: the installed copy is the carried one"

owners=$(find "$QV_INSTALLED" \( ! -user root -o ! -group wheel \) -print)
[ -z "$owners" ] || fail "not owned by root:wheel: $owners"
echo "ok: owned by root:wheel throughout"

modes=$( { find "$QV_INSTALLED" -type d ! -perm 755
           find "$QV_INSTALLED" -type f -perm -u+x ! -perm 755
           find "$QV_INSTALLED" -type f ! -perm -u+x ! -perm 644; } | while read -r path; do
             echo "$(stat -f '%Sp' "$path") $path"; done)
[ -z "$modes" ] || fail "modes other than 755 for folders and programs and 644 for files: $modes"
echo "ok: folders and programs 755, files 644"

if xattr -r -l "$QV_INSTALLED" | grep -q 'com.apple.quarantine'; then
    fail "a quarantine flag in the installed copy: $(xattr -r -l "$QV_INSTALLED" | grep 'com.apple.quarantine')"
fi
echo "ok: no quarantine flag"

codesign --verify --strict --verbose=2 "$QV_INSTALLED"

leftovers=$(find "$(dirname "$QV_HAL_DIR")" -maxdepth 1 -name '.QuorviaMicrophoneInstaller-*')
[ -z "$leftovers" ] || fail "the install left temporary folders beside the HAL folder: $leftovers"
echo "ok: all checks of the installed copy"
