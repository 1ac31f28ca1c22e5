#!/usr/bin/env bash
# Writes the two descriptions productbuild and pkgbuild take for the
# package:
#
#   pkg-descriptions.sh IDENTIFIER VERSION COMPONENT_PKG_NAME OUTDIR
#
# OUTDIR/component.plist: the driver bundle is never relocated (otherwise
# Installer may "upgrade" a copy of the bundle it finds elsewhere on the Mac
# instead of installing into the HAL folder) and is installed whatever
# version is there, so that a package installs what it carries.
# OUTDIR/distribution.xml: no window choices, installs onto the system
# volume only, refuses macOS older than 14, on Intel and Apple silicon.
set -euo pipefail
if [ $# -ne 4 ]; then
    echo "usage: $0 IDENTIFIER VERSION COMPONENT_PKG_NAME OUTDIR" >&2
    exit 2
fi
identifier=$1
version=$2
component=$3
out=$4
for value in "$identifier" "$version" "$component"; do
    if [[ ! "$value" =~ ^[A-Za-z0-9._-]+$ ]]; then
        echo "$0: '$value' may hold only letters, digits, '.', '_' and '-'" >&2
        exit 1
    fi
done
mkdir -p "$out"

cat > "$out/component.plist" <<PLIST
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<array>
    <dict>
        <key>BundleHasStrictIdentifier</key>
        <true/>
        <key>BundleIsRelocatable</key>
        <false/>
        <key>BundleIsVersionChecked</key>
        <false/>
        <key>BundleOverwriteAction</key>
        <string>upgrade</string>
        <key>RootRelativeBundlePath</key>
        <string>Library/Audio/Plug-Ins/HAL/QuorviaMicrophone.driver</string>
    </dict>
</array>
</plist>
PLIST

cat > "$out/distribution.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<installer-gui-script minSpecVersion="2">
    <title>Quorvia Virtual Microphone</title>
    <options customize="never" require-scripts="false" hostArchitectures="x86_64,arm64"/>
    <domains enable_anywhere="false" enable_currentUserHome="false" enable_localSystem="true"/>
    <allowed-os-versions>
        <os-version min="14.0"/>
    </allowed-os-versions>
    <choices-outline>
        <line choice="default">
            <line choice="$identifier"/>
        </line>
    </choices-outline>
    <choice id="default"/>
    <choice id="$identifier" visible="false">
        <pkg-ref id="$identifier"/>
    </choice>
    <pkg-ref id="$identifier" version="$version" onConclusion="none">$component</pkg-ref>
</installer-gui-script>
XML
