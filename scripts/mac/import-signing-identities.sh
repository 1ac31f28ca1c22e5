#!/usr/bin/env bash
# On a hosted runner: puts the signing certificates of the repository's
# secrets into a keychain of the job's own and names the identities for the
# later steps ($GITHUB_ENV): QV_CODESIGN_IDENTITY ("Developer ID Application:
# …", or "-" to sign ad hoc) and QV_INSTALLER_IDENTITY ("Developer ID
# Installer: …", or empty for an unsigned package). Without the secrets it
# says so and chooses ad hoc; a Mac user signing by hand skips this script
# and passes the identities' names to the release script.
#
# Environment: MACOS_CERTIFICATES_P12 (the .p12 file, base64) and
# MACOS_CERTIFICATES_PASSWORD.
set -euo pipefail
application="-"
installer=""
if [ -z "${MACOS_CERTIFICATES_P12:-}" ] || [ -z "${MACOS_CERTIFICATES_PASSWORD:-}" ]; then
    echo "NO SIGNING SECRETS: the application and the driver are signed ad hoc, the package is not signed."
    echo "Such a download runs only after the user overrides Gatekeeper; set MACOS_CERTIFICATES_P12 and"
    echo "MACOS_CERTIFICATES_PASSWORD to sign with Developer ID."
else
    keychain="$RUNNER_TEMP/quorvia-signing.keychain-db"
    keychain_password=$(uuidgen)
    security create-keychain -p "$keychain_password" "$keychain"
    security set-keychain-settings -lut 3600 "$keychain"
    security unlock-keychain -p "$keychain_password" "$keychain"
    certificates="$RUNNER_TEMP/quorvia-certificates.p12"
    base64 --decode <<< "$MACOS_CERTIFICATES_P12" > "$certificates"
    security import "$certificates" -k "$keychain" -P "$MACOS_CERTIFICATES_PASSWORD" \
        -T /usr/bin/codesign -T /usr/bin/productbuild -T /usr/bin/productsign
    rm -f "$certificates"
    security set-key-partition-list -S apple-tool:,apple:,codesign: -s -k "$keychain_password" "$keychain" > /dev/null
    # The job's keychain first in the search list, the login keychain after.
    existing=()
    while IFS= read -r line; do
        line=${line#"${line%%[![:space:]]*}"}
        existing+=("${line//\"/}")
    done < <(security list-keychains -d user)
    security list-keychains -d user -s "$keychain" ${existing[@]+"${existing[@]}"}
    identities=$(security find-identity -v "$keychain")
    application=$(sed -n 's/.*"\(Developer ID Application: .*\)"$/\1/p' <<< "$identities" | head -n 1)
    installer=$(sed -n 's/.*"\(Developer ID Installer: .*\)"$/\1/p' <<< "$identities" | head -n 1)
    [ -n "$application" ] || { echo "FAIL: the certificates hold no Developer ID Application identity" >&2; exit 1; }
    [ -n "$installer" ] || echo "NOTE: no Developer ID Installer identity among the certificates: the package is not signed"
    echo "Signing with \"$application\"${installer:+ and \"$installer\"}"
fi
if [ -n "${GITHUB_ENV:-}" ]; then
    echo "QV_CODESIGN_IDENTITY=$application" >> "$GITHUB_ENV"
    echo "QV_INSTALLER_IDENTITY=$installer" >> "$GITHUB_ENV"
fi
