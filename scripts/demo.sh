#!/usr/bin/env bash
# The main job: installs what is missing, builds everything, then loops a
# sound through the built plug-in in real time, the way a call application
# on a Mac would receive it, and prints the verdict.
#
#   bash scripts/demo.sh            ten seconds of the host's test signal
#   bash scripts/demo.sh song.wav   a sound file (48000 Hz) instead
set -euo pipefail
# A file named relative to where the user stands, before the script moves.
input=""
[ $# -gt 0 ] && input=$(realpath -m -- "$1")
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(nproc)"

build=build/release
# The plug-in goes into a HAL directory of its own, as the installer puts it
# into /Library/Audio/Plug-Ins/HAL on a Mac; nothing outside it is touched.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/HAL"
cp -R "$build/QuorviaMicrophone.driver" "$work/HAL/"

echo
echo "What the audio server sees of the plug-in:"
"$build/host/halhost" list --hal "$work/HAL" | sed 's/^/  /'
echo

recording=$PWD/$build/loop-recording.wav
if [ -n "$input" ]; then
    "$build/host/halhost" loop --hal "$work/HAL" "$input" "$recording"
else
    "$build/host/halhost" loop --hal "$work/HAL" --signal 10 "$recording"
fi
echo "The recording is in $recording."
echo
echo "The installer, built beside it, opens its window with"
echo "  $build/QuorviaMicrophoneInstaller.app/Contents/MacOS/QuorviaMicrophoneInstaller"
