#!/usr/bin/env bash
# Builds QuorviaMicrophone-<version>.pkg, the flat package for managed Macs:
# it installs the driver into /Library/Audio/Plug-Ins/HAL with no window
# (sudo installer -pkg … -target /, or a device-management service), its
# scripts take the install lock and restart the audio server, and it refuses
# macOS older than 14. Signed with a "Developer ID Installer" identity when
# one is given. Beside it: uninstall-QuorviaMicrophone.sh.
#
#   make-pkg.sh VERSION DRIVER OUTDIR [INSTALLER_IDENTITY]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/common.sh"
if [ $# -lt 3 ] || [ $# -gt 4 ]; then
    echo "usage: $0 VERSION DRIVER OUTDIR [INSTALLER_IDENTITY]" >&2
    exit 2
fi
version=$1
driver=$2
out=$3
identity=${4:-}
# One place names the receipt: the uninstall script that forgets it.
identifier=$QV_PKG_ID
[ -n "$identifier" ] || { echo "$0: no receipt= line in the package's uninstall script" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out" "$work/scripts" "$work/packages"
bash "$here/stage-pkg-payload.sh" "$driver" "$work/root"
for script in preinstall postinstall lock.sh; do
    cp "$here/pkg/$script" "$work/scripts/$script"
done
chmod 755 "$work/scripts/preinstall" "$work/scripts/postinstall"
chmod 644 "$work/scripts/lock.sh"
bash "$here/pkg-descriptions.sh" "$identifier" "$version" QuorviaMicrophone-component.pkg "$work"

pkgbuild --root "$work/root" --component-plist "$work/component.plist" --scripts "$work/scripts" \
    --identifier "$identifier" --version "$version" --install-location / --ownership recommended \
    "$work/packages/QuorviaMicrophone-component.pkg"

product="$out/QuorviaMicrophone-$version.pkg"
signing=()
if [ -n "$identity" ]; then
    signing=(--sign "$identity" --timestamp)
else
    echo "NOTE: no Developer ID Installer identity: the package is not signed; Gatekeeper will refuse it when downloaded"
fi
productbuild --distribution "$work/distribution.xml" --package-path "$work/packages" \
    ${signing[@]+"${signing[@]}"} "$product"

cp "$here/pkg/uninstall.sh" "$out/uninstall-QuorviaMicrophone.sh"
chmod 755 "$out/uninstall-QuorviaMicrophone.sh"
echo "wrote $product and $out/uninstall-QuorviaMicrophone.sh"
