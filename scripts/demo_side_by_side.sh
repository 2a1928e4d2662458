#!/usr/bin/env bash
# Two builds of the demo side by side, offscreen, for a while: each one's CPU (from
# /proc/<pid>/schedstat, in nanoseconds), the wake-ups of its main thread (context switches) and
# its CPU per sample tick (both joysticks, a burst every 5 s: 20 ticks a second).
# Usage: scripts/demo_side_by_side.sh SECONDS DEMO_A DEMO_B
# Not a test: it measures, it does not judge. Alternate which build comes first between runs.
set -euo pipefail
[ $# -eq 3 ] || { sed -n '2,6p' "$0" | sed 's/^# \{0,1\}//'; exit 2; }
seconds=$1
export QT_QPA_PLATFORM=offscreen
"$2" >/dev/null 2>&1 &
a=$!
"$3" >/dev/null 2>&1 &
b=$!
trap 'kill "$a" "$b" 2>/dev/null || true' EXIT
sleep 3 # start-up is not the steady state
cpu() { awk '{print $1}' "/proc/$1/schedstat"; }
wakes() { awk '/ctxt_switches/ {s += $2} END {print s}' "/proc/$1/status"; }
a0=$(cpu $a) b0=$(cpu $b) wa0=$(wakes $a) wb0=$(wakes $b)
sleep "$seconds"
a1=$(cpu $a) b1=$(cpu $b) wa1=$(wakes $a) wb1=$(wakes $b)
for run in "A $2 $a0 $a1 $wa0 $wa1" "B $3 $b0 $b1 $wb0 $wb1"; do
    set -- $run
    awk -v n="$1" -v exe="$2" -v c0="$3" -v c1="$4" -v w0="$5" -v w1="$6" -v s="$seconds" 'BEGIN {
        printf "%s %s: %.3f %% of one core, %.1f wake-ups a second, %.1f us of CPU per sample tick\n",
            n, exe, 100 * (c1 - c0) / 1e9 / s, (w1 - w0) / s, (c1 - c0) / 1e3 / (s * 20) }'
done
