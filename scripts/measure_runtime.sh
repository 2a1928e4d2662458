#!/usr/bin/env bash
# Runs the demo (both simulated joysticks, readout every 5 s) offscreen for a while and reports
# its average CPU use and peak resident memory, next to the same figures for a minimal Qt
# Widgets program with one window, bare and with a menu and a line of text.
# Usage: scripts/measure_runtime.sh [seconds] [build dir]
set -euo pipefail
seconds=${1:-60}
build=${2:-build}
export QT_QPA_PLATFORM=offscreen
ticks=$(getconf CLK_TCK)
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT

measure() { # name, command...
    local name=$1
    shift
    echo "$name: starting $(basename "$1"), measuring for $seconds s ..."
    "$@" >/dev/null 2>&1 &
    local pid=$!
    sleep 2 # start-up is not the steady state
    local t0 cpu0 t1 cpu1 hwm rss
    t0=$(date +%s.%N)
    cpu0=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    sleep "$seconds"
    t1=$(date +%s.%N)
    cpu1=$(awk '{print $14 + $15}' "/proc/$pid/stat")
    hwm=$(awk '/VmHWM/ {print $2}' "/proc/$pid/status")
    rss=$(awk '/VmRSS/ {print $2}' "/proc/$pid/status")
    kill -TERM "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    awk -v n="$name" -v c0="$cpu0" -v c1="$cpu1" -v t0="$t0" -v t1="$t1" -v hz="$ticks" \
        -v hwm="$hwm" -v rss="$rss" \
        'BEGIN { printf "%-8s cpu %.3f %% of one core   peak RSS %d KiB   RSS %d KiB\n", n, 100 * (c1 - c0) / hz / (t1 - t0), hwm, rss }'
    echo "$hwm" >"$results/$name"
}

echo "Three runs of $seconds s each (about $((3 * (seconds + 2))) s in all)."
measure floor "$build/tools/qt_floor/quelmor-qt-floor"
measure textfloor "$build/tools/qt_floor/quelmor-qt-floor" --text
measure demo "$build/tools/demo/quelmor-demo"
for f in floor textfloor; do
    awk -v n="$f" -v f="$(cat "$results/$f")" -v d="$(cat "$results/demo")" \
        'BEGIN { printf "peak RSS demo / %s: %.3f\n", n, d / f }'
done
