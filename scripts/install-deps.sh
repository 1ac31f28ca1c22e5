#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with, when
# they are missing. Uses sudo unless already root.
set -euo pipefail

packages=(
    cmake ninja-build g++ clang pkg-config
    clang-16 libc++-16-dev libc++abi-16-dev
    libgtest-dev libgmock-dev googletest libbenchmark-dev
    libplist-dev libplist-utils libicu-dev libssl-dev
    libcli11-dev nlohmann-json3-dev libsndfile1-dev
    pkexec util-linux procps psmisc
    libclang-rt-dev
    qt6-base-dev libgl-dev fonts-dejavu-core
    xvfb xauth xdotool
    dbus-daemon at-spi2-core
    shellcheck python3 python3-yaml
)

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
echo "Installing: ${missing[*]}"
"${sudo[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
