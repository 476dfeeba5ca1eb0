#!/usr/bin/env bash
# The real Standalone app against a hostile advertisement service on
# 127.0.0.1 (hostile_ad_service.py), one named misbehaviour at a time: broken
# and oversized pictures, compression and decompression bombs, redirects to
# other schemes and to host names nobody answers for, endless header, trailer
# and chunk-extension lines, huge or odd reply values, the advertisement's
# link, and a start without a display. For each case the app runs in a fresh
# HOME whose settings file holds a client value (so it asks for an
# advertisement), under Xvfb with openbox. A case passes when the app stays
# up, its resident memory stays under 400 MB, it quits within 2 s of its
# window being closed, and nothing connects to the service's FTP port; some
# cases add limits of their own (hostile_ad_service.py --describe CASE):
# a resident peak under 64 MB (or, when the app alone is near that, a growth
# under 64 MB over a plain run of the same check), what the service could
# send in all, the id a view registration may carry, and that the stand-in
# xdg-open got one clean argument, held only descriptors 0-2 (none a socket or
# pipe), ran in a session of its own and was reaped. The cases that look up a
# host name run in a network and mount namespace of their own (root and
# unshare needed; skipped with a message otherwise), whose resolv.conf names a
# name server on 127.0.0.1 that never answers. The TLS cases send the
# request, the picture or the view registration on with a 307 to a hostile TLS
# service on 127.0.0.1 (KeltoHaltdriftTlsService, built with the app); they run
# in such a namespace too, in which the system CA bundle is a file holding the
# service's test authority only. They add: every ClientHello offers only
# http/1.1 (the renegotiation and flood cases). The no-display cases
# pass when the app says what is missing and ends by itself with a non-zero
# status.
#
# The app must be built with its advertisement addresses on the service's
# port, in a build folder of its own (Release, the Standalone and the TLS
# service only):
#
#   cmake -S . -B build-hostile -DCMAKE_BUILD_TYPE=Release -DKH_BUILD_TESTS=ON \
#       -DKH_HIDDEN_AD_REQUEST_ADDRESS=http://127.0.0.1:18757/v1/advertisement \
#       -DKH_HIDDEN_AD_VIEW_ADDRESS=http://127.0.0.1:18757/v1/view
#   cmake --build build-hostile --target KeltoHaltdrift_Standalone KeltoHaltdriftTlsService -j"$(nproc)"
#
# --build does exactly that (for the port given, through ccache when there is
# one) before the check. So, from the top of the repository, one command
# builds and checks everything:
#
#   tests/web/HostileServiceCheck.sh --build
#
# Usage: HostileServiceCheck.sh [--build] [--port P] [--app PATH] [--tls-service PATH] [--out DIR] [CASE...]
#   --port P    service port (default 18757; the FTP stand-in listens on P+1)
#   --app PATH  the Standalone executable (default: the one in build-hostile)
#   --tls-service PATH  KeltoHaltdriftTlsService (default: the one in build-hostile)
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
tlsService=""
out=""
build=0
inNamespace=0
cases=()
while (( $# > 0 )); do
    case "$1" in
        --build) build=1 ;;
        --port) port="$2"; shift ;;
        --app) app="$2"; shift ;;
        --tls-service) tlsService="$2"; shift ;;
        --out) out="$2"; shift ;;
        --in-namespace) inNamespace=1 ;;  # internal: one case, already isolated
        -h|--help) sed -n '2,/^set -uo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        -*) echo "unknown option $1" >&2; exit 2 ;;
        *) cases+=("$1") ;;
    esac
    shift
done
ftpPort=$(( port + 1 ))
buildDir="$repo/build-hostile"
[[ -n "$app" ]] || app="$buildDir/KeltoHaltdrift_artefacts/Release/Standalone/Kelto Haltdrift"
[[ -n "$tlsService" ]] || tlsService="$buildDir/tests/KeltoHaltdriftTlsService"
[[ -n "$out" ]] || out="$buildDir/hostile-check"
systemCaBundle=/etc/ssl/certs/ca-certificates.crt
trustedBundle=""   # in the namespace: the file mounted over the system CA bundle

# Limits of a pass, and how long each step may take.
maxResidentMb=400
maxQuitSeconds=2
servedDeadlineSeconds=30   # until the service has delivered what the case is about
runSeconds=5               # the app keeps running after that (unless the case says otherwise)
quitDeadlineSeconds=20     # after this the app is killed
registrationBodySeconds=5  # from the registration's request line to its body
launcherEndSeconds=10      # the stand-in xdg-open stays 3 s
reapSeconds=3              # the app has this long to reap an ended xdg-open
noDisplayExitSeconds=10    # without a display the app must end by itself within this
hardCeilingMb=2000         # the app is killed above this, to spare the machine

die() { echo "$*" >&2; exit 2; }

if (( build )); then
    launcher=()
    command -v ccache >/dev/null \
        && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    cmake -S "$repo" -B "$buildDir" -DCMAKE_BUILD_TYPE=Release -DKH_BUILD_TESTS=ON "${launcher[@]}" \
        -DKH_HIDDEN_AD_REQUEST_ADDRESS="http://127.0.0.1:$port/v1/advertisement" \
        -DKH_HIDDEN_AD_VIEW_ADDRESS="http://127.0.0.1:$port/v1/view" >/dev/null \
        && cmake --build "$buildDir" --target KeltoHaltdrift_Standalone KeltoHaltdriftTlsService \
               -j"$(nproc)" >/dev/null \
        || die "the build in $buildDir failed"
fi

[[ -x "$app" ]] || die "no Standalone at $app (build it with --build; see the header of $0)"
for tool in python3 Xvfb openbox xdotool xprop ps; do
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
serviceWrapperPid=""
tlsServicePid=""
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

# The service by its own pid, then whatever started it; the TLS service.
stopService() {
    stopProcess "$servicePid"
    stopProcess "$serviceWrapperPid"
    stopProcess "$tlsServicePid"
    servicePid=""
    serviceWrapperPid=""
    tlsServicePid=""
}

cleanup() {
    stopProcess "$appPid"
    stopService
    stopProcess "$wmPid"
    stopProcess "$xvfbPid"
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# --- one case ---------------------------------------------------------------

# The case's own steps (hostile_ad_service.py --describe), in "step".
declare -A step
readSteps() {
    step=()
    local key value
    while IFS='=' read -r key value; do
        [[ -n "$key" ]] && step[$key]="$value"
    done < <(python3 "$service" --describe "$1")
}
stepOr() { local value="${step[$1]:-}"; echo "${value:-$2}"; }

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

# Seconds (a decimal) as nanoseconds.
nanoseconds() { awk -v s="$1" 'BEGIN { printf "%d", s * 1000000000 }'; }

# Samples the app's memory every samplePeriod seconds until the condition
# holds, the app ends, or the deadline passes. Returns 0 when the condition held.
samplePeriod=0.1
sampleUntil() {
    local seconds="$1"; shift
    local deadline=$(( $(date +%s%N) + $(nanoseconds "$seconds") ))
    while (( $(date +%s%N) < deadline )); do
        sampleApp
        isRunning || return 1
        "$@" && return 0
        waitForExit "$appPid" "$samplePeriod"
    done
    return 1
}

never() { return 1; }
logHas() { grep -Eq -- "$1" "$caseDir/service.log" 2>/dev/null; }

appWindow() { xdotool search --onlyvisible --name '^Kelto Haltdrift$' 2>/dev/null | head -n 1; }

# Clicks a point of the editor (742 x 446), which sits at the bottom left of
# the window's content.
clickInEditor() {
    local window WIDTH HEIGHT X Y SCREEN
    window="$(appWindow)"
    [[ -n "$window" ]] || return 1
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove --window "$window" "$1" $(( HEIGHT - 446 + $2 )) click 1 >/dev/null 2>&1
}

# The panel's wide close button sits at (265, 390, 211, 26); the link button
# at (378, 390, 127, 26) when there is a link: x = 490 is on it and beside the
# wide close button, so a panel without a link is never closed by this click.
clickAdClose() { clickInEditor 370 403; }
clickAdLink() { clickInEditor 490 403; }
clickCloseUntil() { logHas "$1" && return 0; clickAdClose; return 1; }
clickLinkUntilLaunched() { compgen -G "$launchRecords/launch-*" >/dev/null && return 0; clickAdLink; return 1; }

# Ended: gone, or a zombie that its parent has not reaped yet.
hasEnded() {
    local stat
    stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 0
    [[ "$(awk '{ sub(/.*\) /, ""); print $1 }' <<<"$stat")" == "Z" ]]
}

noZombieChild() { ! ps --ppid "$appPid" -o stat= 2>/dev/null | grep -q '^Z'; }

# The link cases: what the stand-in xdg-open recorded, and that the app reaps it.
checkLaunches() {
    local session line pids=""
    session="$(awk '{ sub(/.*\) /, ""); print $4 }' "/proc/$appPid/stat" 2>/dev/null)"
    while IFS= read -r line; do
        case "$line" in
            "pids "*) pids="${line#pids }" ;;
            *) problems+=("$line") ;;
        esac
    done < <(python3 "$service" --check-launches "$launchRecords" "${session:-0}")
    launches=$(wc -w <<<"$pids")
    # Reaping is judged once the stand-ins have ended; one that outstays the
    # deadline is noted on the case's line, not held against the app.
    local pid running=0
    for pid in $pids; do
        if ! sampleUntil "$launcherEndSeconds" hasEnded "$pid" && isRunning; then
            running=$(( running + 1 ))
            details+=" still-running=$(cut -d' ' -f1-4 "/proc/$pid/stat" 2>&1 | tr ' ' ',')"
        fi
    done
    if (( launches > running )) && ! sampleUntil "$reapSeconds" noZombieChild; then
        isRunning && problems+=("an ended xdg-open stays a zombie child of the app")
    fi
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
    for _ in $(seq 200); do
        read -r -t 0.1 display <&"$displayFd" && break
        kill -0 "$xvfbPid" 2>/dev/null || break
    done
    exec {displayFd}<&-
    if [[ -z "$display" ]]; then
        kill -0 "$xvfbPid" 2>/dev/null && echo "Xvfb named no display within 20 s" >>"$caseDir/xvfb.log"
        return 1
    fi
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

# The stand-in xdg-open comes first on the app's PATH.
startApp() {
    local home="$scratch/$name-home"
    mkdir -p "$home"
    HOME="$home" writeSettings
    env -u XDG_CONFIG_HOME -u XDG_DOCUMENTS_DIR HOME="$home" PATH="$launcherFolder:$PATH" "$@" "$app" \
        >"$caseDir/app.log" 2>&1 &
    appPid=$!
}

# The app without a display: it must say so and end by itself, not by a signal.
runWithoutDisplay() {
    local how="$1" display="unset"
    if [[ "$how" == "missing" ]]; then
        local number=4242
        while [[ -e "/tmp/.X11-unix/X$number" || -e "/tmp/.X$number-lock" ]]; do number=$(( number + 1 )); done
        display=":$number"
        startApp env DISPLAY="$display"
    else
        startApp env -u DISPLAY
    fi
    local exitStatus="-"
    if waitForExit "$appPid" "$noDisplayExitSeconds"; then
        wait "$appPid" 2>/dev/null
        exitStatus=$?
        if (( exitStatus > 128 )); then
            exitStatus="$exitStatus/SIG$(kill -l $(( exitStatus - 128 )) 2>/dev/null)"
            problems+=("ended by a signal")
        elif (( exitStatus == 0 )); then
            problems+=("exit status 0")
        fi
        grep -qi "display" "$caseDir/app.log" || problems+=("no message about the display")
    else
        exitStatus=">${noDisplayExitSeconds}s"
        problems+=("still running ${noDisplayExitSeconds} s after its start")
        kill -9 "$appPid" 2>/dev/null
        wait "$appPid" 2>/dev/null
    fi
    appPid=""
    details="display=$display exit=$exitStatus message=\"$(head -c 160 "$caseDir/app.log" | tr '\n' ' ')\""
}

runWithDisplay() {
    # On a busy machine a display now and then fails to come up: one more try.
    startDisplay || { stopDisplay; startDisplay; } || {
        problems+=("the virtual display did not start: $(tail -n 3 "$caseDir/xvfb.log" "$caseDir/openbox.log" 2>/dev/null | tr '\n' ' ')")
        stopDisplay
        return
    }
    startApp

    # Served, or (when the case clicks) the picture is out and the panel can be clicked.
    local served="yes" click clickSeconds
    click="$(stepOr click none)"
    clickSeconds="$(stepOr click_seconds 5)"
    if [[ "$click" == "none" ]]; then
        sampleUntil "$servedDeadlineSeconds" logHas "^served"
    else
        sampleUntil "$servedDeadlineSeconds" logHas "^served|^sent /picture/"
    fi
    case "$click" in
        close) sampleUntil "$clickSeconds" clickCloseUntil "$(stepOr click_until '^request [A-Z]* /v1/view')" ;;
        link) sampleUntil "$clickSeconds" clickLinkUntilLaunched ;;
    esac
    logHas "^served" || sampleUntil "$servedDeadlineSeconds" logHas "^served"
    logHas "^served" || { served="no"; problems+=("not served within ${servedDeadlineSeconds} s"); }
    if logHas "^request [A-Z]* /v1/view"; then
        sampleUntil "$registrationBodySeconds" logHas "^body /v1/view"
    fi
    [[ "$click" == "link" ]] && isRunning && checkLaunches

    sampleUntil "$(stepOr run_seconds "$runSeconds")" never
    sampleApp
    # Noted, not judged: whether the client had closed its TLS connections by now.
    [[ -z "$(stepOr tls "")" ]] || { logHas "^tls-closed" && details+=" tls-let-go=yes" || details+=" tls-let-go=no"; }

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
    stopDisplay

    # What the service sent is logged once the app has let go of the connection.
    local sentLimit sent
    sentLimit="$(stepOr sent_bytes "")"
    if [[ -n "$sentLimit" ]]; then
        waitForLineFrom 5 "^sent " tail -n +1 -F "$caseDir/service.log"
        sent=$(awk '$1 == "sent" { total += $3 } END { printf "%d", total }' "$caseDir/service.log")
        (( sent < sentLimit )) || problems+=("the service sent $(( sent / 1048576 )) MiB, not under $(( sentLimit / 1048576 )) MiB")
        details+=" sent=$(( sent / 1024 ))KiB"
    fi
    checkRegistration
    [[ -z "$(stepOr tls "")" ]] || checkTls

    local hwmMb=$(( hwmKb / 1024 )) rssMb=$(( maxRssKb / 1024 ))
    (( hwmMb < maxResidentMb )) || problems+=("resident memory peaked at ${hwmMb} MB")
    checkPeak "$(stepOr peak_mb "")"
    details="served=$served alive=$alive rss-max=${rssMb}MB hwm=${hwmMb}MB quit=$quit exit=$exitStatus$details"
    (( launches < 0 )) || details+=" launches=$launches"
}

# The registration carries no address of an object, and no id but the reply's own text.
checkRegistration() {
    local body forbidden expected sentIds
    body="$(grep "^body /v1/view" "$caseDir/service.log")"
    [[ -n "$body" ]] || return 0
    forbidden="$(stepOr registration_must_not_match "")"
    if [[ -n "$forbidden" ]] && grep -Eq -- "$forbidden" <<<"$body"; then
        problems+=("the registration carries \"$(grep -Eo -- "$forbidden" <<<"$body" | head -n 1)\"")
    fi
    expected="$(stepOr id_sent "")"
    [[ -n "$expected" ]] || return 0
    sentIds="$(grep -o "ad_public_id=[^& ]*" <<<"$body" | sed 's/^ad_public_id=//' | sort -u)"
    local id
    for id in $sentIds; do
        [[ "$id" == "$expected" ]] || problems+=("registered the id $expected as $id")
    done
}

# What the app offered the TLS service by ALPN, and what the service sent in
# all (logged once it has been stopped).
checkTls() {
    local expected offers
    expected="$(stepOr alpn "")"
    if [[ -n "$expected" ]]; then
        offers="$(sed -n 's/^tls-offered //p' "$caseDir/service.log" | sort -u | paste -sd'|')"
        [[ "$offers" == "$expected" ]] || problems+=("ALPN offered \"${offers:-nothing}\", not only \"$expected\"")
        details+=" alpn=${offers:-none}"
    fi
    stopProcess "$tlsServicePid"
    tlsServicePid=""
    local sent
    sent="$(awk '$1 == "tls-stopped" { sub(/^sent=/, "", $2); print $2 }' "$caseDir/service.log")"
    details+=" tls-sent=${sent:-?}B"
}

# The plain run's peak tells how much of a peak is the app itself: when that is
# near the limit, the growth over it is judged instead.
baselineHwmKb=0
checkPeak() {
    local limitMb="$1"
    [[ -n "$limitMb" ]] || return 0
    local hwmMb=$(( hwmKb / 1024 )) baseMb=$(( baselineHwmKb / 1024 ))
    if (( baselineHwmKb > 0 && baseMb * 4 >= limitMb * 3 )); then
        (( hwmMb - baseMb < limitMb )) \
            || problems+=("resident peak ${hwmMb} MB grew $(( hwmMb - baseMb )) MB over the plain run's ${baseMb} MB")
        details+=" peak-rule=growth-over-${baseMb}MB<${limitMb}MB"
    else
        (( hwmMb < limitMb )) || problems+=("resident peak ${hwmMb} MB")
        details+=" peak-rule=<${limitMb}MB"
    fi
}

# The hostile TLS service for this case, its authority written into the
# file that stands in for the system CA bundle; sets tlsPort.
startTlsService() {
    local failure=""
    if [[ ! -x "$tlsService" ]]; then
        failure="no TLS service at $tlsService (build it with --build)"
    else
        "$tlsService" "$1" "$trustedBundle" "$caseDir/service.log" >"$caseDir/tls-service.out" 2>&1 &
        tlsServicePid=$!
        if ! waitForLineFrom 10 "^tls-listening" tail -n +1 -F "$caseDir/service.log"; then
            failure="the TLS service did not start: $(tail -n 3 "$caseDir/tls-service.out")"
        elif ! grep -q "BEGIN CERTIFICATE" "$systemCaBundle"; then
            failure="$systemCaBundle does not show the test authority"
        fi
    fi
    if [[ -n "$failure" ]]; then
        printf '%-34s FAIL  (%s)\n' "$name" "$failure"
        stopService
        return 1
    fi
    tlsPort="$(awk '$1 == "tls-listening" { print $2; exit }' "$caseDir/service.log")"
}

runCase() {
    name="$1"
    caseDir="$out/$name"
    rm -rf "$caseDir"
    mkdir -p "$caseDir"
    maxRssKb=0 hwmKb=0 killedForMemory=0 state="gone" launches=-1 details=""
    problems=()
    readSteps "$name"

    launcherFolder="$scratch/$name-bin"
    launchRecords="$scratch/$name-launches"
    mkdir -p "$launcherFolder" "$launchRecords"
    python3 "$service" --write-launcher "$launcherFolder" "$launchRecords"

    local tlsOption=()
    if [[ -n "$(stepOr tls "")" ]]; then
        startTlsService "$(stepOr tls "")" || return 1
        tlsOption=(--tls-port "$tlsPort")
    fi
    python3 "$service" "$name" --port "$port" --ftp-port "$ftpPort" --log "$caseDir/service.log" \
        "${tlsOption[@]}" >"$caseDir/service.out" 2>&1 &
    serviceWrapperPid=$!
    if ! waitForLineFrom 10 "^listening" tail -n +1 -F "$caseDir/service.log"; then
        echo "$name: the service did not start: $(tail -n 3 "$caseDir/service.out")"
        stopService
        return 1
    fi
    servicePid="$(awk '$1 == "listening" { print $4; exit }' "$caseDir/service.log")"

    local display
    display="$(stepOr display virtual)"
    if [[ "$display" == "virtual" ]]; then
        runWithDisplay
    else
        runWithoutDisplay "$display"
    fi
    stopService

    local ftp
    ftp=$(grep -c "^ftp-connection" "$caseDir/service.log")
    (( ftp == 0 )) || problems+=("$ftp connection(s) on the FTP port")
    [[ "$name" != "normal" ]] || baselineHwmKb=$hwmKb

    local result="PASS"
    (( ${#problems[@]} == 0 )) || result="FAIL"
    local joined
    joined="$(IFS=';'; echo "${problems[*]}")"
    printf '%-34s %s  %s ftp=%d%s\n' "$name" "$result" "$details" "$ftp" "${joined:+  (${joined//;/; })}"
    [[ "$result" == "PASS" ]]
}

# A case that looks up host names runs in a network and mount namespace of its
# own: only the loopback interface, and a resolv.conf naming the service's
# silent name server. This script runs again inside for that one case.
isolationProblem=""
isolationChecked=0
canIsolate() {
    if (( ! isolationChecked )); then
        isolationChecked=1
        if (( EUID != 0 )); then
            isolationProblem="needs root for a network namespace"
        elif ! isolationProblem="$(unshare --mount --net -- ip link set lo up 2>&1)"; then
            isolationProblem="unshare --mount --net failed: ${isolationProblem:-no message}"
        else
            isolationProblem=""
        fi
    fi
    [[ -z "$isolationProblem" ]]
}

runIsolated() {
    local name="$1"
    if ! canIsolate; then
        printf '%-34s SKIP  (%s)\n' "$name" "$isolationProblem"
        return 0
    fi
    if [[ -n "$(stepOr tls "")" && ! -f "$systemCaBundle" ]]; then
        printf '%-34s SKIP  (%s)\n' "$name" "no $systemCaBundle to stand in for (Debian's ca-certificates makes it)"
        return 0
    fi
    unshare --mount --net -- "$0" --in-namespace --port "$port" --app "$app" --tls-service "$tlsService" \
        --out "$out" "$name"
}

if (( inNamespace )); then
    ip link set lo up || die "cannot bring the loopback interface up"
    printf 'nameserver 127.0.0.1\noptions timeout:5 attempts:3\n' >"$scratch/resolv.conf"
    mount --bind "$scratch/resolv.conf" /etc/resolv.conf || die "cannot put a resolv.conf of our own in place"
    # The TLS service's authority, and no other, is trusted here.
    trustedBundle="$scratch/ca-certificates.crt"
    : >"$trustedBundle"
    if [[ -f "$systemCaBundle" ]]; then
        mount --bind "$trustedBundle" "$systemCaBundle" || die "cannot put a CA bundle of our own in place"
    fi
    runCase "${cases[0]}"
    exit
fi

failed=0
started=$SECONDS
# The plain run first, when a case's peak may need it.
for name in "${cases[@]}"; do
    readSteps "$name"
    if [[ -n "$(stepOr peak_mb "")" ]] && [[ " ${cases[*]} " != *" normal "* ]]; then
        cases=(normal "${cases[@]}")
        break
    fi
done
for name in "${cases[@]}"; do
    readSteps "$name"
    if [[ "$(stepOr isolation none)" == "netns" ]]; then
        runIsolated "$name" || failed=$(( failed + 1 ))
    else
        runCase "$name" || failed=$(( failed + 1 ))
    fi
done
echo "${#cases[@]} cases, $failed failed, $(( SECONDS - started )) s; logs in $out"
(( failed == 0 ))
