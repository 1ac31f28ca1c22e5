#!/usr/bin/env bash
# Signs a bundle of the build, inside out, as the last step of building it
# on a Mac (the build runs it; it can also be run by hand):
#
#   bash scripts/sign.sh IDENTITY BUNDLE [ENTITLEMENTS]
#
# IDENTITY is "-" for an ad-hoc signature, or the name of a "Developer ID
# Application" certificate in the keychain; with a real identity the code
# gets the hardened runtime and a secure timestamp, as notarization requires.
#
# For an application: first every framework and library in
# Contents/Frameworks and every plug-in library in Contents/PlugIns (Qt's,
# as macdeployqt placed them), then the application itself, with the
# entitlements given. Code among the resources, such as the carried driver,
# is sealed as it is and must have been signed before it was copied in.
# For any other bundle (the driver): the bundle alone.
#
# Never --deep: it would stamp the application's entitlements onto every
# nested piece of code, yet miss the code among the resources.
set -euo pipefail

if [ $# -lt 2 ] || [ $# -gt 3 ] || [ -z "$1" ]; then
    echo "usage: $0 IDENTITY BUNDLE [ENTITLEMENTS]   (IDENTITY - signs ad hoc)" >&2
    exit 2
fi
identity=$1
bundle=$2
entitlements=${3:-}
[ -d "$bundle" ] || { echo "$0: no bundle at $bundle" >&2; exit 1; }
if [ -n "$entitlements" ] && [ ! -f "$entitlements" ]; then
    echo "$0: no entitlements file at $entitlements" >&2
    exit 1
fi

options=(--force --sign "$identity")
# The hardened runtime would make the system refuse the ad-hoc signed Qt
# libraries (library validation wants one team for all code), and an ad-hoc
# signature cannot be timestamped: both only with a real identity.
if [ "$identity" != "-" ]; then
    options+=(--options runtime --timestamp)
fi

sign() {
    codesign "${options[@]}" "$@"
}

nested_places=()
for place in "$bundle/Contents/Frameworks" "$bundle/Contents/PlugIns"; do
    [ -d "$place" ] && nested_places+=("$place")
done
if [ ${#nested_places[@]} -gt 0 ]; then
    # Each framework is signed as a whole (its current version); loose
    # libraries one by one. -print0 keeps names with blanks whole.
    nested=()
    while IFS= read -r -d '' path; do
        nested+=("$path")
    done < <(find "${nested_places[@]}" \( -name '*.framework' -type d -prune -print0 \) -o \
                 \( -name '*.dylib' -type f -print0 \))
    # Written so that bash 3.2, the Mac's /bin/bash, takes an empty list
    # under set -u.
    for path in ${nested[@]+"${nested[@]}"}; do
        sign "$path"
    done
fi

if [ -n "$entitlements" ]; then
    sign --entitlements "$entitlements" "$bundle"
else
    sign "$bundle"
fi
# A seal that does not hold fails the build here, not on the user's Mac.
codesign --verify --strict --verbose=1 "$bundle"
