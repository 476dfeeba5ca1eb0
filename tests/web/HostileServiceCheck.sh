#!/usr/bin/env bash
# The real Standalone app against a hostile advertisement service on
# 127.0.0.1 (hostile_ad_service.py), one named misbehaviour at a time: broken
# and oversized pictures, compression bombs, redirects to other schemes and
# huge or odd reply values. For each case the app runs in a fresh HOME whose
# settings file holds a client value (so it asks for an advertisement), under
# Xvfb with openbox. A case passes when the app stays up, its resident memory
# stays under 400 MB, it quits within 5 s of its window being closed, and
# nothing connects to the service's FTP port.
#
# The app must be built with its advertisement addresses on the service's
# port, in a build folder of its own (Release, the Standalone only):
#
#   cmake -S . -B build-hostile -DCMAKE_BUILD_TYPE=Release \
#       -DKH_HIDDEN_AD_REQUEST_ADDRESS=http://127.0.0.1:18757/v1/advertisement \
#       -DKH_HIDDEN_AD_VIEW_ADDRESS=http://127.0.0.1:18757/v1/view
#   cmake --build build-hostile --target KeltoHaltdrift_Standalone -j4
#
# --build does exactly that (for the port given) before the check. So, from
# the top of the repository, one command builds and checks everything:
#
#   tests/web/HostileServiceCheck.sh --build
#
# Usage: HostileServiceCheck.sh [--build] [--port P] [--app PATH] [--out DIR] [CASE...]
#   --port P    service port (default 18757; the FTP stand-in listens on P+1)
#   --app PATH  the Standalone executable (default: the one in build-hostile)
#   --out DIR   keep each case's logs here (default: build-hostile/hostile-check)
#   CASE...     run only these cases (hostile_ad_service.py --list names them all)
# Prints one line per case and exits non-zero when any case fails.
# Not part of the CTest suite: it needs the second build of the app.
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
service="$here/hostile_ad_service.py"

port=18757
app=""
out=""
build=0
cases=()
while (( $# > 0 )); do
    case "$1" in
        --build) build=1 ;;
        --port) port="$2"; shift ;;
        --app) app="$2"; shift ;;
        --out) out="$2"; shift ;;
        -h|--help) sed -n '2,/^set -uo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        -*) echo "unknown option $1" >&2; exit 2 ;;
        *) cases+=("$1") ;;
    esac
    shift
done
ftpPort=$(( port + 1 ))
buildDir="$repo/build-hostile"
[[ -n "$app" ]] || app="$buildDir/KeltoHaltdrift_artefacts/Release/Standalone/Kelto Haltdrift"
[[ -n "$out" ]] || out="$buildDir/hostile-check"

# Limits of a pass, and how long each step may take.
maxResidentMb=400
maxQuitSeconds=5
servedDeadlineSeconds=30   # until the service has delivered what the case is about
runSeconds=5               # the app keeps running after that
quitDeadlineSeconds=20     # after this the app is killed
registrationDeadlineSeconds=10
hardCeilingMb=2000         # the app is killed above this, to spare the machine

die() { echo "$*" >&2; exit 2; }

if (( build )); then
    cmake -S "$repo" -B "$buildDir" -DCMAKE_BUILD_TYPE=Release \
        -DKH_HIDDEN_AD_REQUEST_ADDRESS="http://127.0.0.1:$port/v1/advertisement" \
        -DKH_HIDDEN_AD_VIEW_ADDRESS="http://127.0.0.1:$port/v1/view" >/dev/null \
        && cmake --build "$buildDir" --target KeltoHaltdrift_Standalone -j4 >/dev/null \
        || die "the build in $buildDir failed"
fi

[[ -x "$app" ]] || die "no Standalone at $app (build it with --build; see the header of $0)"
for tool in python3 Xvfb openbox xdotool; do
    command -v "$tool" >/dev/null || die "$tool is missing (scripts/install-deps.sh --tests)"
done

# When the app sits in a CMake build folder, its addresses must be the service's.
appCache="$(cd "$(dirname "$app")/../../../.." 2>/dev/null && pwd)/CMakeCache.txt"
if [[ -f "$appCache" ]] && ! grep -q "^KH_HIDDEN_AD_REQUEST_ADDRESS:STRING=http://127.0.0.1:$port/" "$appCache"; then
    die "$app was not built for port $port: $(grep '^KH_HIDDEN_AD_REQUEST_ADDRESS' "$appCache")"
fi

(( ${#cases[@]} > 0 )) || mapfile -t cases < <(python3 "$service" --list)

# The settings file the app reads, from the build settings of this checkout.
buildSetting() { sed -n "s/^set(KH_HIDDEN_$1 *\"\\([^\"]*\\)\".*/\\1/p" "$repo/cmake/BuildSettings.cmake"; }
settingsFolder="$(buildSetting SETTINGS_FOLDER)"
settingsSuffix="$(buildSetting SETTINGS_FILE_SUFFIX)"
clientKey="$(buildSetting SETTINGS_KEY_CLIENT)"
[[ -n "$settingsFolder" && -n "$settingsSuffix" && -n "$clientKey" ]] || die "cannot read cmake/BuildSettings.cmake"

mkdir -p "$out"
scratch="$(mktemp -d)"
xvfbPid=""
wmPid=""
servicePid=""
appPid=""

# Blocks until the process has ended or the seconds have passed; 0 when it ended.
waitForExit() {
    timeout "$2" tail --pid="$1" -s 0.02 -f /dev/null 2>/dev/null
}

# Blocks until a line matching the pattern comes out of the command, or the
# seconds have passed; 0 when it came.
waitForLineFrom() {
    local seconds="$1" pattern="$2"; shift 2
    grep -q -m 1 -- "$pattern" < <(timeout "$seconds" "$@" 2>/dev/null)
}

stopProcess() {
    local pid="$1"
    [[ -n "$pid" ]] || return 0
    kill "$pid" 2>/dev/null || return 0
    waitForExit "$pid" 5 || kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 0
}

cleanup() {
    stopProcess "$appPid"
    stopProcess "$servicePid"
    stopProcess "$wmPid"
    stopProcess "$xvfbPid"
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- one case ---------------------------------------------------------------

# Sets "state" to the app's process state letter (Z once it has ended), or
# "gone"; updates the resident-memory figures while it runs.
maxRssKb=0
hwmKb=0
sampleApp() {
    local status
    if ! status="$(cat "/proc/$appPid/status" 2>/dev/null)"; then
        state="gone"
        return
    fi
    state="$(sed -n 's/^State:\s*\(\S\).*/\1/p' <<<"$status")"
    local rss hwm
    rss="$(sed -n 's/^VmRSS:\s*\([0-9]*\).*/\1/p' <<<"$status")"
    hwm="$(sed -n 's/^VmHWM:\s*\([0-9]*\).*/\1/p' <<<"$status")"
    [[ -n "$rss" ]] && (( rss > maxRssKb )) && maxRssKb=$rss
    [[ -n "$hwm" ]] && (( hwm > hwmKb )) && hwmKb=$hwm
    if (( maxRssKb > hardCeilingMb * 1024 )); then
        kill -9 "$appPid" 2>/dev/null
        killedForMemory=1
    fi
}

isRunning() { [[ "$state" != "gone" && "$state" != "Z" ]]; }

# Samples the app's memory every samplePeriod seconds until the condition
# holds, the app ends, or the deadline passes. Returns 0 when the condition held.
samplePeriod=0.1
sampleUntil() {
    local seconds="$1"; shift
    local deadline=$(( $(date +%s%N) + seconds * 1000000000 ))
    while (( $(date +%s%N) < deadline )); do
        sampleApp
        isRunning || return 1
        "$@" && return 0
        waitForExit "$appPid" "$samplePeriod"
    done
    return 1
}

never() { return 1; }
logHas() { grep -q "$1" "$caseDir/service.log" 2>/dev/null; }

appWindow() { xdotool search --onlyvisible --name '^Kelto Haltdrift$' 2>/dev/null | head -n 1; }

# Clicks where the panel's wide close button sits: the editor (742 x 446) is
# at the bottom left of the window's content, the button at (265, 390, 211, 26).
clickAdClose() {
    local window WIDTH HEIGHT X Y SCREEN
    window="$(appWindow)"
    [[ -n "$window" ]] || return 1
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove --window "$window" 370 $(( HEIGHT - 446 + 403 )) click 1 >/dev/null 2>&1
}
clickCloseUntilRegistered() {
    logHas "^request [A-Z]* /v1/view" && return 0
    clickAdClose
    return 1
}

# A display of our own on a free number, with a window manager as on a
# desktop; a fresh one for every case, so that nothing a case leaves behind in
# the X server (a hung window, a key still held) reaches the next.
startDisplay() {
    rm -f "$scratch/display"
    mkfifo "$scratch/display"
    exec {displayFd}<>"$scratch/display"
    Xvfb -displayfd "$displayFd" -screen 0 1920x1080x24 -nolisten tcp >"$caseDir/xvfb.log" 2>&1 &
    xvfbPid=$!
    local display=""
    for _ in $(seq 100); do
        read -r -t 0.1 display <&"$displayFd" && break
        kill -0 "$xvfbPid" 2>/dev/null || break
    done
    exec {displayFd}<&-
    [[ -n "$display" ]] || return 1
    export DISPLAY=":$display"
    openbox --sm-disable >"$caseDir/openbox.log" 2>&1 &
    wmPid=$!
    # The window manager is up once it has published its desktops.
    # (xprop -spy prints all of the root's properties, then again on each change.)
    waitForLineFrom 10 "^_NET_NUMBER_OF_DESKTOPS(CARDINAL) = " xprop -root -spy
}

stopDisplay() {
    stopProcess "$wmPid"
    wmPid=""
    stopProcess "$xvfbPid"
    xvfbPid=""
}

writeSettings() {
    mkdir -p "$HOME/$settingsFolder"
    cat >"$HOME/$settingsFolder/Kelto Haltdrift$settingsSuffix" <<EOF
<?xml version="1.0" encoding="UTF-8"?>

<PROPERTIES>
  <VALUE name="$clientKey" val="hostile-check-client"/>
</PROPERTIES>
EOF
}

runCase() {
    local name="$1"
    caseDir="$out/$name"
    rm -rf "$caseDir"
    mkdir -p "$caseDir"
    maxRssKb=0 hwmKb=0 killedForMemory=0 state="gone"
    local problems=()

    if ! startDisplay; then
        echo "$name: the virtual display did not start: $(tail -n 3 "$caseDir/xvfb.log" "$caseDir/openbox.log")"
        stopDisplay
        return 1
    fi

    python3 "$service" "$name" --port "$port" --ftp-port "$ftpPort" --log "$caseDir/service.log" \
        >"$caseDir/service.out" 2>&1 &
    servicePid=$!
    if ! waitForLineFrom 10 "^listening" tail -n +1 -F "$caseDir/service.log"; then
        echo "$name: the service did not start: $(tail -n 3 "$caseDir/service.out")"
        stopProcess "$servicePid"; servicePid=""
        stopDisplay
        return 1
    fi

    local home="$scratch/$name-home"
    mkdir -p "$home"
    HOME="$home" writeSettings
    env -u XDG_CONFIG_HOME -u XDG_DOCUMENTS_DIR HOME="$home" "$app" >"$caseDir/app.log" 2>&1 &
    appPid=$!

    local served="yes"
    sampleUntil "$servedDeadlineSeconds" logHas "^served"
    logHas "^served" || served="no"
    [[ "$served" == "yes" ]] || problems+=("not served within ${servedDeadlineSeconds} s")

    if [[ "$name" == "ad-public-id-object" && "$served" == "yes" ]]; then
        # An id that is an object counts as missing, so Close may rightly
        # register nothing; whatever it does send must not hold an address.
        sampleUntil "$registrationDeadlineSeconds" clickCloseUntilRegistered
        sampleUntil 5 logHas "^body /v1/view"
        if grep -Eq "^body /v1/view .*Object(%20|\+| )0x" "$caseDir/service.log"; then
            problems+=("the registration carries \"Object 0x...\"")
        fi
    fi

    sampleUntil "$runSeconds" never
    sampleApp

    local alive="yes" quit="-" exitStatus="-"
    if ! isRunning; then
        alive="no"
        (( killedForMemory )) && problems+=("killed above ${hardCeilingMb} MB") || problems+=("ended by itself")
    else
        local window
        window="$(appWindow)"
        if [[ -z "$window" ]]; then
            problems+=("no window to close")
        else
            xdotool windowactivate --sync "$window" >/dev/null 2>&1
            xdotool key --clearmodifiers alt+F4 >/dev/null 2>&1
            local start end
            start=$(date +%s%N)
            sampleUntil "$quitDeadlineSeconds" never
            end=$(date +%s%N)
            if isRunning; then
                quit=">${quitDeadlineSeconds}s"
                problems+=("still running ${quitDeadlineSeconds} s after its window was closed")
                kill -9 "$appPid" 2>/dev/null
            else
                local ms=$(( (end - start) / 1000000 ))
                quit="$(printf '%d.%01ds' $(( ms / 1000 )) $(( ms % 1000 / 100 )))"
                (( ms <= maxQuitSeconds * 1000 )) || problems+=("quit ${quit} after its window was closed")
            fi
        fi
    fi
    wait "$appPid" 2>/dev/null
    exitStatus=$?
    appPid=""
    if (( exitStatus > 128 )); then
        exitStatus="$exitStatus/SIG$(kill -l $(( exitStatus - 128 )) 2>/dev/null)"
    elif [[ "$alive" == "yes" && "$quit" != ">"* ]] && (( exitStatus != 0 )); then
        problems+=("exit status $exitStatus")
    fi

    stopProcess "$servicePid"
    servicePid=""
    stopDisplay

    local ftp
    ftp=$(grep -c "^ftp-connection" "$caseDir/service.log")
    (( ftp == 0 )) || problems+=("$ftp connection(s) on the FTP port")
    local hwmMb=$(( hwmKb / 1024 )) rssMb=$(( maxRssKb / 1024 ))
    (( hwmMb < maxResidentMb )) || problems+=("resident memory peaked at ${hwmMb} MB")

    local result="PASS"
    (( ${#problems[@]} == 0 )) || result="FAIL"
    local joined
    joined="$(IFS=';'; echo "${problems[*]}")"
    printf '%-30s %s  served=%s alive=%s rss-max=%dMB hwm=%dMB quit=%s exit=%s ftp=%d%s\n' \
        "$name" "$result" "$served" "$alive" "$rssMb" "$hwmMb" "$quit" "$exitStatus" "$ftp" \
        "${joined:+  (${joined//;/; })}"
    [[ "$result" == "PASS" ]]
}

failed=0
started=$SECONDS
for name in "${cases[@]}"; do
    runCase "$name" || failed=$(( failed + 1 ))
done
echo "${#cases[@]} cases, $failed failed, $(( SECONDS - started )) s; logs in $out"
(( failed == 0 ))
