#!/usr/bin/env bash
# Installs the release package as a managed Mac does, with no window:
# sudo installer -pkg … -target /. Records first when it started and what the
# HAL folder held, then shows the package's receipt.
#
#   install-pkg.sh PKG
set -euo pipefail
source "$(dirname "$0")/common.sh"
[ $# -eq 1 ] || { echo "usage: $0 PKG" >&2; exit 2; }
record_before_install
sudo installer -pkg "$1" -target / -verboseR
pkgutil --pkg-info "$QV_PKG_ID"
pkgutil --files "$QV_PKG_ID"
