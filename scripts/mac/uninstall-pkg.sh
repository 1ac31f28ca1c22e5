#!/usr/bin/env bash
# Runs the uninstall script shipped beside the package, as an administrator
# would, then checks that nothing is left, the devices are gone and the
# package's receipt is forgotten.
#
#   uninstall-pkg.sh UNINSTALL_SCRIPT
set -euo pipefail
source "$(dirname "$0")/common.sh"
[ $# -eq 1 ] || { echo "usage: $0 UNINSTALL_SCRIPT" >&2; exit 2; }
sudo sh "$1"
if pkgutil --pkg-info "$QV_PKG_ID" > /dev/null 2>&1; then
    echo "FAIL: the system still has the receipt $QV_PKG_ID"
    exit 1
fi
echo "ok: the receipt is forgotten"
bash "$(dirname "$0")/check-removed.sh"
