#!/usr/bin/env bash
# Installs what halhost and the installer core build with (the compiler comes
# with Xcode): CMake, Ninja, pkg-config, libsndfile, CLI11 and nlohmann-json.
#
#   install-deps.sh [brew|source|auto]      (default: auto, or $QV_DEPS)
#
# brew    Homebrew. pkg-config is installed only where none is on the PATH:
#         current runner images bring pkgconf, which provides it, and
#         Homebrew refuses to install the one over the other.
# source  Ninja, libsndfile, CLI11 and nlohmann-json built from their
#         sources, each a release tag checked out and checked against the
#         commit it must name (a git commit ID is a hash of the whole tree),
#         into $QV_DEPS_PREFIX (default ~/.quorvia-deps): no Homebrew needed,
#         the way for Intel Macs once Homebrew no longer serves them. CMake
#         must already be there (every runner image has it; cmake.org's
#         installer otherwise). libsndfile is built without its codec
#         libraries: halhost reads and writes WAV and AIFF only. No pkg-config
#         is needed: the build finds libsndfile through its CMake package.
# auto    Homebrew where it installs everything, otherwise from source.
#
# After "source", the build finds the prefix through CMAKE_PREFIX_PATH and
# ninja through PATH: the script prints both, and writes them to
# $GITHUB_ENV and $GITHUB_PATH on a hosted runner.
set -euo pipefail

mode=${1:-${QV_DEPS:-auto}}
prefix=${QV_DEPS_PREFIX:-$HOME/.quorvia-deps}

# name | repository | tag | the commit the tag must name
pins=(
    "ninja|https://github.com/ninja-build/ninja.git|v1.13.2|3441b633c2fe2c494e958780ba0f4227b1327634"
    "libsndfile|https://github.com/libsndfile/libsndfile.git|1.2.2|72f6af15e8f85157bd622ed45b979025828b7001"
    "CLI11|https://github.com/CLIUtils/CLI11.git|v2.5.0|4160d259d961cd393fd8d67590a8c7d210207348"
    "nlohmann-json|https://github.com/nlohmann/json.git|v3.11.3|9cca280a4d0ccf0c08f47a99aa71d1b0e52f8d03"
)

install_with_brew() {
    command -v brew > /dev/null || { echo "no Homebrew on this Mac"; return 1; }
    local packages=(cmake ninja libsndfile cli11 nlohmann-json)
    command -v pkg-config > /dev/null || packages+=(pkgconf)
    brew install "${packages[@]}"
}

# Clones the tag alone and refuses it unless it names the pinned commit: a tag
# moved or a mirror tampered with stops the build here.
checkout() {
    local name=$1 repository=$2 tag=$3 commit=$4 into=$5
    git clone --quiet --depth 1 --branch "$tag" -c advice.detachedHead=false "$repository" "$into"
    local got
    got=$(git -C "$into" rev-parse HEAD)
    if [ "$got" != "$commit" ]; then
        echo "FAIL: $name $tag is commit $got, not the pinned $commit" >&2
        return 1
    fi
    echo "ok: $name $tag is the pinned commit $commit"
}

cmake_install() {
    local source=$1
    shift
    # For the macOS the project builds for, so that linking halhost warns of
    # no newer object.
    cmake -S "$source" -B "$source/build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
        -DCMAKE_PREFIX_PATH="$prefix" -DCMAKE_OSX_DEPLOYMENT_TARGET=14.0 -DBUILD_TESTING=OFF "$@"
    cmake --build "$source/build" --parallel "$(sysctl -n hw.ncpu 2>/dev/null || echo 2)"
    cmake --install "$source/build"
}

install_from_source() {
    command -v cmake > /dev/null || { echo "FAIL: no cmake on the PATH (install it from cmake.org)" >&2; return 1; }
    command -v git > /dev/null || { echo "FAIL: no git on the PATH (xcode-select --install)" >&2; return 1; }
    local work
    work=$(mktemp -d)
    # shellcheck disable=SC2064  # the folder is known now
    trap "rm -rf '$work'" RETURN
    mkdir -p "$prefix/bin"
    local pin name repository tag commit
    for pin in "${pins[@]}"; do
        IFS='|' read -r name repository tag commit <<< "$pin"
        checkout "$name" "$repository" "$tag" "$commit" "$work/$name"
        case $name in
            ninja)
                cmake_install "$work/$name" ;;
            libsndfile)
                # Static, so halhost needs nothing of the prefix at run time.
                cmake_install "$work/$name" -DBUILD_SHARED_LIBS=OFF -DENABLE_EXTERNAL_LIBS=OFF -DENABLE_MPEG=OFF \
                    -DBUILD_PROGRAMS=OFF -DBUILD_EXAMPLES=OFF -DENABLE_CPACK=OFF ;;
            CLI11)
                cmake_install "$work/$name" -DCLI11_BUILD_TESTS=OFF -DCLI11_BUILD_EXAMPLES=OFF -DCLI11_BUILD_DOCS=OFF ;;
            nlohmann-json)
                cmake_install "$work/$name" -DJSON_BuildTests=OFF -DJSON_Install=ON ;;
        esac
    done
    echo "Built into $prefix. Before building, in this shell:"
    echo "  export CMAKE_PREFIX_PATH=\"$prefix\" PATH=\"$prefix/bin:\$PATH\""
    if [ -n "${GITHUB_ENV:-}" ]; then
        echo "CMAKE_PREFIX_PATH=$prefix" >> "$GITHUB_ENV"
        echo "$prefix/bin" >> "$GITHUB_PATH"
    fi
}

case $mode in
    brew) install_with_brew ;;
    source) install_from_source ;;
    auto)
        if ! install_with_brew; then
            echo "Homebrew did not install the dependencies; building them from pinned sources instead"
            install_from_source
        fi ;;
    *) echo "usage: $0 [brew|source|auto]" >&2; exit 2 ;;
esac
