#!/usr/bin/env bash
# The Standalone app started where no X display can be opened: with DISPLAY
# unset, and with DISPLAY naming a display nobody serves. Each time it must
# say on stderr what is missing and end by itself with a non-zero status
# (not by a signal, as a crash would) within 20 s.
#
# Usage: StandaloneNoDisplayTest.sh <Standalone executable>
set -uo pipefail

app="$1"

fail() { echo "FAIL: $*" >&2; exit 1; }

work=$(mktemp -d)
export HOME="$work/home"
mkdir -p "$HOME"
unset XDG_CONFIG_HOME XDG_DOCUMENTS_DIR XAUTHORITY

appPid=""
cleanup() {
    [[ -n "$appPid" ]] && kill -KILL "$appPid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

# Runs the command given with the app as its last argument (the command sets
# up the environment), and checks how the app ended and what it said.
expectRefusal() {
    local what="$1" expected="$2"; shift 2
    "$@" "$app" >"$work/out.log" 2>"$work/err.log" </dev/null &
    appPid=$!

    # Until the app has ended, or 20 s have passed.
    timeout 20 tail --pid="$appPid" -s 0.02 -f /dev/null
    kill -0 "$appPid" 2>/dev/null && fail "$what: still running after 20 s"

    wait "$appPid"
    local status=$?
    appPid=""

    (( status != 0 )) || fail "$what: exited with status 0"
    (( status < 128 )) || fail "$what: ended by signal $(( status - 128 )): $(cat "$work/err.log")"
    grep -qF -- "$expected" "$work/err.log" \
        || fail "$what: stderr does not say \"$expected\": $(cat "$work/err.log")"
    echo "$what: status $status, \"$(head -n 1 "$work/err.log")\""
}

# With DISPLAY unset JUCE tries :0. Where an X server serves :0, its sockets
# are hidden in a private mount and network namespace (as root), or the case
# is left out.
if [[ ! -e /tmp/.X11-unix/X0 ]]; then
    expectRefusal "DISPLAY unset" "DISPLAY is not set" env -u DISPLAY
elif unshare --mount --net true 2>/dev/null; then
    expectRefusal "DISPLAY unset, :0 hidden" "DISPLAY is not set" env -u DISPLAY \
        unshare --mount --net sh -c 'mount -t tmpfs none /tmp/.X11-unix && exec "$0" "$@"'
else
    echo "NOTE: an X server serves :0 here and no namespace can hide it: the case of DISPLAY unset is not run"
fi

unused=4711
while [[ -e /tmp/.X11-unix/X$unused || -e /tmp/.X$unused-lock ]]; do
    unused=$(( unused + 1 ))
done
expectRefusal "DISPLAY=:$unused" "cannot open the X display :$unused" env DISPLAY=":$unused"

echo "PASS"
