#!/usr/bin/env bash
# Lays out the package's payload: the signed driver at the path it installs
# to, relative to the target volume, with the modes it must have there
# (folders and programs 755, every other file 644) and no extended attribute
# (no quarantine flag) anywhere. pkgbuild records the owner as root:wheel.
#
#   stage-pkg-payload.sh DRIVER ROOT      (ROOT is made afresh)
set -euo pipefail
if [ $# -ne 2 ]; then
    echo "usage: $0 DRIVER ROOT" >&2
    exit 2
fi
driver=$1
root=$2
[ -d "$driver/Contents" ] || { echo "$0: no bundle at $driver" >&2; exit 1; }

rm -rf "$root"
hal="$root/Library/Audio/Plug-Ins/HAL"
mkdir -p "$hal"
if command -v ditto > /dev/null; then
    # Neither resource forks, extended attributes, quarantine flags nor ACLs.
    ditto --norsrc --noextattr --noqtn --noacl "$driver" "$hal/QuorviaMicrophone.driver"
else
    cp -R "$driver" "$hal/QuorviaMicrophone.driver"
fi
if command -v xattr > /dev/null && [ "$(uname)" = Darwin ]; then
    xattr -rc "$root"
fi
# A program is a file that anyone may run; the build made them so.
find "$root" -type d -exec chmod 755 {} +
find "$root" -type f -perm -u+x -exec chmod 755 {} +
find "$root" -type f ! -perm -u+x -exec chmod 644 {} +
if [ -n "$(find "$root" ! -type d ! -type f)" ]; then
    echo "$0: the payload may hold only folders and files: $(find "$root" ! -type d ! -type f)" >&2
    exit 1
fi
