#!/usr/bin/env bash
# Installs the build's dependencies with Homebrew (the compiler comes with Xcode).
set -euo pipefail
brew install cmake ninja pkg-config libsndfile cli11 nlohmann-json
