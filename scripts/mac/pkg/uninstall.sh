#!/bin/sh
# Removes the Quorvia microphone that QuorviaMicrophone-<version>.pkg
# installed, on this Mac, as root:
#
#   sudo sh uninstall-QuorviaMicrophone.sh
#
# Takes the lock that every install and removal of the microphone takes (the
# installer application's included), moves the driver out of the HAL folder
# and removes it, restarts the audio server (sound stops for a moment while
# it starts again), and finally makes the system forget the package's
# receipt. Fails, changing nothing, when another install or removal keeps the
# lock for longer than a minute.
set -u
hal=/Library/Audio/Plug-Ins/HAL
receipt=com.tessoray.quorvia.microphone.driver
busy="Another install or removal of the microphone is running. Try again when it has finished."

if [ "$(id -u)" -ne 0 ]; then
    echo "Run it as root: sudo sh $0" >&2
    exit 1
fi

# shellcheck disable=SC2016  # expanded by the shell under the lock
remove='
    hal=$1
    installed="$hal/QuorviaMicrophone.driver"
    if [ -e "$installed" ] || [ -L "$installed" ]; then
        aside=$(/usr/bin/mktemp -d "$hal/../.QuorviaMicrophoneUninstall-XXXXXX") || exit 1
        /bin/mv "$installed" "$aside/" || exit 1
        /bin/rm -rf "$aside"
    fi
    /usr/bin/killall -9 coreaudiod 2> /dev/null && exit 0
    /usr/bin/pgrep -x coreaudiod > /dev/null
    [ $? -eq 1 ] && exit 0
    echo "The audio server could not be restarted; restart this Mac to unload the microphone." >&2
    exit 1'

lock="$hal/.QuorviaMicrophone.lock"
if [ -d "$hal" ]; then
    ( umask 077; [ -e "$lock" ] || : > "$lock" ) || exit 1
    if [ -x /usr/bin/lockf ]; then
        /usr/bin/lockf -k -t "${QV_LOCK_WAIT:-60}" "$lock" /bin/sh -c "$remove" sh "$hal"
    else
        /usr/bin/flock -w "${QV_LOCK_WAIT:-60}" -E 75 "$lock" /bin/sh -c "$remove" sh "$hal"
    fi
    status=$?
    if [ "$status" -eq 75 ]; then
        echo "$busy" >&2
        exit 1
    fi
    [ "$status" -eq 0 ] || exit "$status"
fi
echo "The microphone is removed."

# Last: the package's receipt, so that the system no longer counts it as
# installed. A Mac where the application installed it has none.
if /usr/sbin/pkgutil --pkg-info "$receipt" > /dev/null 2>&1; then
    /usr/sbin/pkgutil --forget "$receipt"
fi
