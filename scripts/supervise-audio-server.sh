#!/usr/bin/env bash
# Keeps an audio server running as launchd keeps coreaudiod on a Mac: starts
# it, and starts it again whenever it ends (for instance after
# "killall -9 coreaudiod"), until this script itself gets SIGTERM or SIGINT,
# which it passes on to the server before it ends.
#
#   scripts/supervise-audio-server.sh build/dev/host/coreaudiod serve --verbose
#
# Each start is announced on standard error with the server's process id.
set -u

if [ $# -lt 1 ]; then
    echo "usage: $0 PROGRAM [ARGUMENT...]" >&2
    exit 2
fi

# launchd, too, waits a moment before starting a server that died.
restart_delay=0.1
server=0
stopping=0

# shellcheck disable=SC2317  # reached through the trap
stop() {
    stopping=1
    if [ "$server" -ne 0 ]; then kill -TERM "$server" 2>/dev/null; fi
}
trap stop TERM INT

while [ "$stopping" -eq 0 ]; do
    # The start is announced by the server's own process, before it runs the
    # program, so that the line comes before anything the server prints.
    ( echo "supervisor: started $1 as process $BASHPID" >&2; exec "$@" ) &
    server=$!
    # A stop that came between the start and the line above found no server.
    if [ "$stopping" -eq 1 ]; then kill -TERM "$server" 2>/dev/null; fi
    # wait returns early when a trapped signal arrives; the server's own end
    # is what counts.
    status=0
    while kill -0 "$server" 2>/dev/null; do
        wait "$server"
        status=$?
    done
    server=0
    [ "$stopping" -eq 1 ] && break
    # A program that cannot be started at all would only be started in vain.
    if [ "$status" -eq 126 ] || [ "$status" -eq 127 ]; then
        echo "supervisor: cannot run $1 (status $status); giving up" >&2
        exit 1
    fi
    echo "supervisor: $1 ended with status $status; starting it again" >&2
    sleep "$restart_delay"
done
exit 0
