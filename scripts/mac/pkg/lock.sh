# shellcheck shell=sh disable=SC2034  # sourced by the package's scripts
# Shared by the package's scripts (sourced; POSIX sh, as Installer runs
# them): the one lock that installs and removals of the microphone take, the
# installer application's privileged command among them. A kernel file lock,
# which the kernel drops when its holder ends, so a crashed run never leaves
# it behind. The file lies in the HAL folder, which root owns, and is made
# readable by root alone, so no other user can hold it.
#
# QV_LOCK_WAIT (seconds, default 60) is how long a run waits for the lock.

qv_busy_message="Another install or removal of the microphone is running. Try again when it has finished."

# The HAL folder of the target volume ($3 of an Installer script).
qv_hal_folder() {
    printf '%s/Library/Audio/Plug-Ins/HAL\n' "${1%/}"
}

# qv_locked LOCKFILE COMMAND [ARGS...]: runs the command holding the lock and
# returns its status; 75 (after saying why) when the lock did not come in
# time.
qv_locked() {
    qv_lock=$1
    shift
    # Made by root with no access for anyone else; an existing one is kept.
    ( umask 077; [ -e "$qv_lock" ] || : > "$qv_lock" ) || return 1
    if [ -x /usr/bin/lockf ]; then
        /usr/bin/lockf -k -t "${QV_LOCK_WAIT:-60}" "$qv_lock" "$@"
    else
        /usr/bin/flock -w "${QV_LOCK_WAIT:-60}" -E 75 "$qv_lock" "$@"
    fi
    qv_status=$?
    [ "$qv_status" -ne 75 ] || echo "$qv_busy_message" >&2
    return "$qv_status"
}

# The installed bundle as the installer application's command leaves it:
# owned by root (group wheel, 0 on macOS), folders and programs 755, other
# files 644, whatever Installer or an earlier copy left.
qv_settle_installed() {
    qv_installed="$1/QuorviaMicrophone.driver"
    [ -d "$qv_installed" ] || return 0
    qv_chown=/usr/sbin/chown
    [ -x "$qv_chown" ] || qv_chown=/bin/chown
    "$qv_chown" -R 0:0 "$qv_installed" || return 1
    /bin/chmod -R u=rwX,go=rX "$qv_installed"
}

# Ends the audio server, which launchd starts again, so that it loads the
# HAL folder as it is now. killall fails both when no coreaudiod runs (then
# there is nothing to end) and when it could not end one (a failure).
qv_restart_audio_server() {
    /usr/bin/killall -9 coreaudiod 2>/dev/null && return 0
    /usr/bin/pgrep -x coreaudiod > /dev/null
    [ $? -eq 1 ] && return 0
    echo "The audio server could not be restarted; restart this Mac to load the microphone." >&2
    return 1
}
