#!/usr/bin/env bash
# Runs the demo (both simulated joysticks, readout every 5 s) and the program itself (all four
# channels on, readout every 5 s, whatever joysticks this machine has: none on a build machine)
# offscreen for a while and reports their average CPU use, wake-ups a second (context switches
# of the main thread, where the event loop and its timers run) and peak resident memory, next to the same figures for a minimal Qt
# Widgets program with one window, bare and with a menu and a line of text.
# Usage: scripts/measure_runtime.sh [seconds] [build dir]
set -euo pipefail
seconds=${1:-60}
build=${2:-build}
export QT_QPA_PLATFORM=offscreen
ticks=$(getconf CLK_TCK)
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
# The program's own settings: four channels on, read every 5 s.
workdir="$results/settings"
mkdir "$workdir"
printf '[Options]\nTimeMess=5\n[Sensors]\nActive1=1\nActive2=1\nActive3=1\nActive4=1\n' \
    >"$workdir/Quelmor.ini"

switches() { # pid: the context switches of its main thread (the event loop's) so far
    awk '/^(voluntary|nonvoluntary)_ctxt_switches/ {s += $2} END {print s}' /proc/"$1"/status
}

measure() { # name, command...
    local name=$1
    shift
    echo "$name: starting $(basename "$1"), measuring for $seconds s ..."
    "$@" >/dev/null 2>&1 &
    local pid=$!
    sleep 2 # start-up is not the steady state
    local t0 cpu0 t1 cpu1 hwm rss sw0 sw1
    t0=$(date +%s.%N)
    cpu0=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    sw0=$(switches "$pid")
    sleep "$seconds"
    t1=$(date +%s.%N)
    cpu1=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    sw1=$(switches "$pid")
    hwm=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
    rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    awk -v n="$name" -v c0="$cpu0" -v c1="$cpu1" -v t0="$t0" -v t1="$t1" -v hz="$ticks" \
        -v hwm="$hwm" -v rss="$rss" -v s0="$sw0" -v s1="$sw1" \
        'BEGIN { printf "%-9s cpu %.3f %% of one core   wake-ups %.1f/s   peak RSS %d KiB   RSS %d KiB\n", n, 100 * (c1 - c0) / hz / (t1 - t0), (s1 - s0) / (t1 - t0), hwm, rss }'
    echo "$hwm" >"$results/$name"
}

echo "Four runs of $seconds s each (about $((4 * (seconds + 2))) s in all)."
measure floor "$build/tools/qt_floor/quelmor-qt-floor"
measure textfloor "$build/tools/qt_floor/quelmor-qt-floor" --text
measure demo "$build/tools/demo/quelmor-demo"
program=$(realpath "$build/src/quelmor")
measure program sh -c 'cd "$1" && exec "$2"' sh "$workdir" "$program"
for p in demo program; do
    for f in floor textfloor; do
        awk -v n="$f" -v p="$p" -v f="$(cat "$results/$f")" -v d="$(cat "$results/$p")" \
            'BEGIN { printf "peak RSS %s / %s: %.3f\n", p, n, d / f }'
    done
done
