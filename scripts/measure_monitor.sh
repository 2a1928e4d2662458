#!/usr/bin/env bash
# Runs the demo (both simulated joysticks) and quelmor-monitor (readout every second, every
# export off, its own empty settings) side by side offscreen, and reports each one's average CPU
# use and peak resident memory over the same stretch. Usage: scripts/measure_monitor.sh [seconds] [build dir]
set -euo pipefail
seconds=${1:-60}
build=${2:-build}
export QT_QPA_PLATFORM=offscreen
ticks=$(getconf CLK_TCK)
scratch=$(mktemp -d)
trap 'kill -TERM $demo $monitor 2>/dev/null || true; wait 2>/dev/null || true; rm -rf "$scratch"' EXIT

"$build/tools/demo/quelmor-demo" >/dev/null 2>&1 &
demo=$!
sleep 2 # the demo makes the areas; the monitor then only reads them
"$build/tools/monitor/quelmor-monitor" --config "$scratch/monitor.conf" >/dev/null 2>&1 &
monitor=$!
sleep 3 # start-up is not the steady state

cpu() { awk '{print $14 + $15}' "/proc/$1/stat"; }
t0=$(date +%s.%N)
d0=$(cpu $demo)
m0=$(cpu $monitor)
sleep "$seconds"
t1=$(date +%s.%N)
d1=$(cpu $demo)
m1=$(cpu $monitor)
for p in demo monitor; do
    pid=${!p}
    c0=$([ $p = demo ] && echo "$d0" || echo "$m0")
    c1=$([ $p = demo ] && echo "$d1" || echo "$m1")
    awk -v n="$p" -v c0="$c0" -v c1="$c1" -v t0="$t0" -v t1="$t1" -v hz="$ticks" \
        -v hwm="$(awk '/VmHWM/ {print $2}' /proc/$pid/status)" \
        -v rss="$(awk '/VmRSS/ {print $2}' /proc/$pid/status)" \
        'BEGIN { printf "%-8s cpu %.3f %% of one core   peak RSS %d KiB   RSS %d KiB\n", n, 100 * (c1 - c0) / hz / (t1 - t0), hwm, rss }'
done
