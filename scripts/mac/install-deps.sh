#!/usr/bin/env bash
# Installs the build's dependencies with Homebrew (the compiler comes with
# Xcode). pkg-config is installed only where none is on the PATH: current
# runner images bring pkgconf, which provides it, and Homebrew refuses to
# install the one over the other.
set -euo pipefail
packages=(cmake ninja libsndfile cli11 nlohmann-json)
command -v pkg-config > /dev/null || packages+=(pkgconf)
brew install "${packages[@]}"
