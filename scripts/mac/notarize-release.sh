#!/usr/bin/env bash
# Notarizes each file (the .dmg, the .pkg) with Apple and staples the ticket
# to it, so that Gatekeeper accepts it offline too:
#
#   notarize-release.sh KEYCHAIN_PROFILE FILE...
#
# KEYCHAIN_PROFILE is a notarytool profile (xcrun notarytool
# store-credentials). An empty profile notarizes nothing and says so plainly:
# a file that is not notarized opens only after the user overrides
# Gatekeeper.
set -euo pipefail
if [ $# -lt 2 ]; then
    echo "usage: $0 KEYCHAIN_PROFILE FILE..." >&2
    exit 2
fi
profile=$1
shift
if [ -z "$profile" ]; then
    echo "NOT NOTARIZED: no notarization credentials (secrets NOTARY_APPLE_ID, NOTARY_TEAM_ID,"
    echo "NOTARY_PASSWORD). These files are not notarized and Gatekeeper will refuse them once downloaded:"
    printf '  %s\n' "$@"
    exit 0
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for file in "$@"; do
    echo "Submitting $file for notarization (this waits for Apple's answer)..."
    # notarytool's own exit status is not the verdict: the result's status is.
    xcrun notarytool submit "$file" --keychain-profile "$profile" --wait --output-format plist \
        > "$work/result.plist" || true
    status=$(/usr/libexec/PlistBuddy -c "Print :status" "$work/result.plist" 2>/dev/null || echo "no answer")
    id=$(/usr/libexec/PlistBuddy -c "Print :id" "$work/result.plist" 2>/dev/null || true)
    if [ "$status" != "Accepted" ]; then
        echo "FAIL: notarization of $file ended with status \"$status\"" >&2
        [ -z "$id" ] || xcrun notarytool log "$id" --keychain-profile "$profile" >&2 || true
        [ -n "$id" ] || cat "$work/result.plist" >&2
        exit 1
    fi
    xcrun stapler staple "$file"
    xcrun stapler validate "$file"
    echo "ok: $file notarized and stapled"
done
