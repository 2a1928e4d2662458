#!/usr/bin/env bash
# The command line of every program we ship: --help and --version answer and exit 0 offscreen
# and with no display at all; a window program started without a display says so in one line
# and exits 1 instead of aborting; anything else is refused without opening a window.
# Usage: command_line.sh VERSION QUELMOR QUELMOR_DEMO QUELMOR_PEER_READER QUELMOR_MONITOR
set -uo pipefail
version=$1
programs=("$2" "$3" "$4" "$5")
out=$(mktemp)
err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
failures=0

fail() {
    echo "FAIL: $*"
    echo "  stdout: $(head -c 600 "$out")"
    echo "  stderr: $(head -c 600 "$err")"
    failures=$((failures + 1))
}

# run MODE PROGRAM ARGS...: runs with the display setting MODE (offscreen, none, xcb, wayland),
# bounded in time (a window that opens by mistake would never end); sets $rc.
run() {
    local mode=$1
    shift
    local envs=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM)
    case $mode in
        offscreen) envs+=(QT_QPA_PLATFORM=offscreen) ;;
        xcb) envs+=(QT_QPA_PLATFORM=xcb WAYLAND_DISPLAY=wayland-9) ;;
        wayland) envs+=(QT_QPA_PLATFORM=wayland DISPLAY=:99) ;;
    esac
    rc=0
    timeout 20 "${envs[@]}" "$@" >"$out" 2>"$err" </dev/null || rc=$?
}

for program in "${programs[@]}"; do
    name=$(basename "$program")
    for mode in offscreen none; do
        run "$mode" "$program" --version
        [ "$rc" -eq 0 ] && [ "$(cat "$out")" = "$name $version" ] && [ ! -s "$err" ] ||
            fail "$name --version ($mode): status $rc"
        for help in --help -h; do
            run "$mode" "$program" "$help"
            [ "$rc" -eq 0 ] && grep -q "^Usage: .*$name" "$out" && grep -q -- "--version" "$out" &&
                [ ! -s "$err" ] || fail "$name $help ($mode): status $rc"
        done
    done

    run offscreen "$program" --no-such-option
    [ "$rc" -ne 0 ] && [ "$rc" -ne 124 ] && grep -q "no-such-option" "$err" ||
        fail "$name --no-such-option: status $rc"

    if [ "$name" = quelmor-peer-reader ]; then
        continue
    fi
    if [ "$name" = quelmor ]; then
        # The joysticks' devices and axes can be chosen; a bad value is said in one line
        # naming it, with status 2.
        run none "$program" --help
        for option in "--joystick1 <device>" "--joystick2 <device>" "--axes1 <axis,axis>" \
            "--axes2 <axis,axis>" "--list-joysticks"; do
            grep -q -- "$option" "$out" || fail "$name --help does not name $option"
        done
        for empty in --joystick1= --joystick2=; do
            run offscreen "$program" "$empty"
            [ "$rc" -eq 2 ] && grep -q "needs a device path" "$err" ||
                fail "$name $empty: status $rc"
        done
        for bad in "--axes1=x,x" "--axes2=rudder" "--axes1=x,sideways" "--axes2=x,y,z" \
            "--joystick1=$out" "--joystick2=/"; do
            value=${bad#*=}
            run offscreen "$program" "$bad"
            [ "$rc" -eq 2 ] && [ "$(wc -l <"$err")" -eq 1 ] && grep -qF "\"$value\"" "$err" &&
                [ ! -s "$out" ] || fail "$name $bad: status $rc"
        done
        run offscreen "$program" --joystick1
        [ "$rc" -eq 1 ] && grep -q "joystick1" "$err" || fail "$name --joystick1 without a value"
        # The listing needs no display, and a device not plugged in yet is no error.
        run none "$program" --list-joysticks --joystick2 /dev/input/by-id/no-such-event-joystick \
            --axes2 rudder,throttle
        [ "$rc" -eq 0 ] && [ -s "$out" ] && [ ! -s "$err" ] &&
            grep -q "^joystick 2: /dev/input/by-id/no-such-event-joystick is not there" "$out" ||
            fail "$name --list-joysticks: status $rc"
    fi
    # The window programs take nothing besides their options; the monitor ends every usage
    # error with status 2.
    run offscreen "$program" extra
    usage=1
    [ "$name" = quelmor-monitor ] && usage=2
    [ "$rc" -eq "$usage" ] && grep -q '"extra"' "$err" || fail "$name extra: status $rc"
    # No display for the platform Qt would load: one plain line, status 1, no abort.
    for mode in none xcb wayland; do
        run "$mode" "$program"
        [ "$rc" -eq 1 ] && [ "$(wc -l <"$err")" -eq 1 ] && grep -q "^$name: no display" "$err" &&
            [ ! -s "$out" ] || fail "$name without a display ($mode): status $rc"
    done
done

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "--help, --version, unknown arguments and a missing display answered as expected"
