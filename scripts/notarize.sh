#!/usr/bin/env bash
# Notarizes a release of the installer and staples the ticket to it, on a Mac:
#
#   bash scripts/notarize.sh KEYCHAIN_PROFILE [APP]
#
# KEYCHAIN_PROFILE is a notarytool profile of your own, stored once with
#   xcrun notarytool store-credentials PROFILE --apple-id ID --team-id TEAM
# (the password stays in your keychain; this script never sees it). APP
# defaults to build/macos/QuorviaMicrophoneInstaller.app and must have been
# built with a Developer ID identity (-DQV_CODESIGN_IDENTITY=...): Apple
# notarizes no ad-hoc signature. Leaves QuorviaMicrophoneInstaller.zip, the
# stapled application ready to publish, beside APP.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ] || [ -z "$1" ]; then
    echo "usage: $0 KEYCHAIN_PROFILE [APP]" >&2
    exit 2
fi
profile=$1
app=${2:-build/macos/QuorviaMicrophoneInstaller.app}
[ -d "$app" ] || { echo "$0: no application at $app" >&2; exit 1; }
driver="$app/Contents/Resources/QuorviaMicrophone.driver"

# Checked before anything is uploaded: both bundles signed, neither ad hoc,
# and the application with the hardened runtime.
for bundle in "$driver" "$app"; do
    codesign --verify --strict --verbose=1 "$bundle"
    details=$(codesign --display --verbose=2 "$bundle" 2>&1)
    if grep -q "Signature=adhoc" <<<"$details"; then
        echo "$0: $bundle is signed ad hoc; build with -DQV_CODESIGN_IDENTITY=\"Developer ID Application: ...\"" >&2
        exit 1
    fi
done
if ! codesign --display --verbose=2 "$app" 2>&1 | grep -q "flags=.*runtime"; then
    echo "$0: $app lacks the hardened runtime; it was not built with a real identity" >&2
    exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
upload="$work/QuorviaMicrophoneInstaller.zip"
ditto -c -k --keepParent "$app" "$upload"

echo "Submitting $app for notarization (this waits for Apple's answer)..."
# notarytool's own exit status is not the verdict: the result's status is.
xcrun notarytool submit "$upload" --keychain-profile "$profile" --wait \
    --output-format plist > "$work/result.plist" || true
status=$(/usr/libexec/PlistBuddy -c "Print :status" "$work/result.plist" 2>/dev/null || echo "no answer")
id=$(/usr/libexec/PlistBuddy -c "Print :id" "$work/result.plist" 2>/dev/null || true)
if [ "$status" != "Accepted" ]; then
    if [ -z "$id" ]; then
        echo "$0: the submission did not go through:" >&2
        cat "$work/result.plist" >&2
        exit 1
    fi
    echo "$0: notarization ended with status \"$status\"; Apple's log of submission $id:" >&2
    xcrun notarytool log "$id" --keychain-profile "$profile" >&2 || true
    exit 1
fi

# The ticket travels with the application, so Gatekeeper accepts it offline.
xcrun stapler staple "$app"
xcrun stapler validate "$app"

# What a downloaded copy will meet: Gatekeeper's verdict, and every seal,
# nested code included (--deep only verifies here; nothing is signed so).
spctl --assess --type execute --verbose=4 "$app"
codesign --verify --deep --strict --verbose=2 "$app"
codesign --verify --strict --verbose=2 "$driver"

release="$(dirname "$app")/QuorviaMicrophoneInstaller.zip"
ditto -c -k --keepParent "$app" "$release"
echo "Notarized and stapled: $app"
echo "To publish: $release"
