#!/usr/bin/env bash
# The Standalone app on a virtual display of its own, with a window manager as
# on a desktop: its window must show the editor, a screenshot of the real
# window is taken, and closing the window as a user does (Alt+F4) must end the
# app cleanly.
#
# Usage: StandaloneAppTest.sh <Standalone executable> <folder for the screenshot>
#                             [<settings file, relative to HOME>]
# With the third argument, the settings file is a named pipe that nobody
# writes to: the app must show its window all the same (reading the pipe
# would wait for ever) and leave the pipe as it is.
set -euo pipefail

app="$1"
outDir="$2"
settingsPipe="${3:-}"

# A private display, so the window manager does not touch the windows of
# other tests running at the same time. -noreset: by default the server resets
# when its last client leaves, which drops a window manager still connecting
# when the first short-lived xdotool quits.
if [[ -z "${KH_STANDALONE_PRIVATE_DISPLAY:-}" ]]; then
    export KH_STANDALONE_PRIVATE_DISPLAY=1
    exec xvfb-run -a -s "-screen 0 1920x1080x24 -noreset" "$0" "$@"
fi

fail() { echo "FAIL: $*" >&2; exit 1; }

mkdir -p "$outDir"
work=$(mktemp -d)
export HOME="$work/home"
mkdir -p "$HOME"
unset XDG_CONFIG_HOME XDG_DOCUMENTS_DIR

wmPid=""
appPid=""
cleanup() {
    [[ -n "$appPid" ]] && kill "$appPid" 2>/dev/null || true
    [[ -n "$wmPid" ]] && kill "$wmPid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

openbox --sm-disable >"$work/openbox.log" 2>&1 &
wmPid=$!
for _ in $(seq 100); do
    xdotool get_num_desktops >/dev/null 2>&1 && break
    sleep 0.1
done
if ! xdotool get_num_desktops >/dev/null 2>&1; then
    if kill -0 "$wmPid" 2>/dev/null; then
        state="still running"
    else
        set +e; wait "$wmPid"; state="exited with status $?"; set -e
        wmPid=""
    fi
    fail "the window manager did not start within 10 s (openbox $state; its log: $(cat "$work/openbox.log"))"
fi

shotName="standalone-window.png"
if [[ -n "$settingsPipe" ]]; then
    mkdir -p "$(dirname "$HOME/$settingsPipe")"
    mkfifo "$HOME/$settingsPipe"
    shotName="standalone-window-settings-pipe.png"
fi

"$app" >"$work/app.log" 2>&1 &
appPid=$!

window=$(timeout 30 xdotool search --sync --onlyvisible --name '^Kelto Haltdrift$' | head -n 1) \
    || fail "no window named Kelto Haltdrift appeared"

pixel() { identify -format "%[pixel:p{$1,$2}]" "$shot"; }
isBlack() { [[ "$(pixel "$1" "$2")" =~ ^s?rgba?\(0,0,0(,1)?\)$|^black$ ]]; }
isWhite() { [[ "$(pixel "$1" "$2")" =~ ^s?rgba?\(255,255,255(,1)?\)$|^white$ ]]; }

# What is wrong with the screenshot of the window, or nothing once it shows
# the editor's main page. The editor sits at the bottom left of the window's
# content, under JUCE's title bar and notice (give or take the window's
# 1-pixel frame). Its top bar shows black where nothing is drawn on it, the
# main page's background artwork fills the rest, and the start-up splash's
# white right-hand strip is gone (the splash lasts the processor's first second).
editorProblem() {
    if (( WIDTH < 742 || HEIGHT < 446 )); then
        echo "window ${WIDTH}x${HEIGHT} is smaller than the editor"
        return
    fi

    local editorTop=$(( HEIGHT - 446 ))
    for point in "160 5" "200 12" "250 20" "500 8"; do
        set -- $point
        if ! isBlack "$1" $(( editorTop + $2 )); then
            echo "top bar at ($1, $(( editorTop + $2 ))) is $(pixel "$1" $(( editorTop + $2 )))"
            return
        fi
    done
    for point in "700 100" "60 380" "600 60"; do
        set -- $point
        if isBlack "$1" $(( editorTop + $2 )); then
            echo "no background artwork at ($1, $(( editorTop + $2 )))"
            return
        fi
    done
    if isWhite 736 $(( editorTop + 200 )); then
        echo "the start-up splash is still showing"
    fi
}

# Screenshots of the real window until it shows the main page, for at most 20 s.
shot="$outDir/$shotName"
problem="no screenshot"
deadline=$(( SECONDS + 20 ))
while (( SECONDS < deadline )); do
    kill -0 "$appPid" 2>/dev/null || fail "the app ended by itself: $(cat "$work/app.log")"
    rm -f "$shot"
    import -window "$window" "$shot" 2>/dev/null || true
    if [[ -s "$shot" ]]; then
        eval "$(xdotool getwindowgeometry --shell "$window")"
        problem=$(editorProblem)
        [[ -z "$problem" ]] && break
    fi
    sleep 0.2
done
[[ -z "$problem" ]] || fail "after 20 s: $problem (screenshot $shot)"
echo "window $window: ${WIDTH}x${HEIGHT}, screenshot $shot"

# Close the window like a user and expect a clean end.
xdotool windowactivate --sync "$window" >/dev/null 2>&1 || true
xdotool key --clearmodifiers alt+F4
for _ in $(seq 100); do
    kill -0 "$appPid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$appPid" 2>/dev/null; then
    fail "the app is still running 10 s after its window was closed"
fi
set +e
wait "$appPid"
status=$?
set -e
appPid=""
(( status == 0 )) || fail "the app exited with status $status: $(cat "$work/app.log")"
if [[ -n "$settingsPipe" && ! -p "$HOME/$settingsPipe" ]]; then
    fail "the named pipe in place of the settings file was replaced"
fi
echo "PASS"
