#!/usr/bin/env bash
# Builds QuorviaMicrophoneInstaller-<version>.dmg, the download for a
# person: the installer application, and a link to /Applications to drag it
# to. The disk image is signed with the application's identity when it is a
# real one (notarization and Gatekeeper look at the image's own signature).
#
#   make-dmg.sh VERSION APP OUTDIR [IDENTITY]
set -euo pipefail
if [ $# -lt 3 ] || [ $# -gt 4 ]; then
    echo "usage: $0 VERSION APP OUTDIR [IDENTITY]" >&2
    exit 2
fi
version=$1
app=$2
out=$3
identity=${4:--}
[ -d "$app/Contents" ] || { echo "$0: no application at $app" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$work/image"
ditto --noqtn "$app" "$work/image/$(basename "$app")"
ln -s /Applications "$work/image/Applications"
image="$out/QuorviaMicrophoneInstaller-$version.dmg"
hdiutil create -volname "Quorvia Microphone Installer" -srcfolder "$work/image" -fs HFS+ \
    -format UDZO -ov "$image"
if [ "$identity" != "-" ]; then
    codesign --force --sign "$identity" --timestamp "$image"
    codesign --verify --strict --verbose=2 "$image"
else
    echo "NOTE: signed ad hoc: the disk image itself is not signed"
fi
hdiutil verify "$image"
echo "wrote $image"
