#!/usr/bin/env bash
# Quelmor beside psensor, a general sensor monitor, under one Xvfb: the program (four channels on,
# readout every 5 s, two stand-in game-port joysticks), the demo (its two simulated joysticks), a
# Qt window with a line of text (the toolkit's floor) and psensor showing its graph, all running
# at once. Each round starts them afresh (in a rotated order, so that none always starts first),
# lets them settle, and takes every program's CPU over the same window; rounds are repeated. At
# the end: each program's min / median / max in % of one core, the ratio of its median to
# psensor's and the range of its ratio within a round (both measured over the same seconds), and
# the program's CPU per sample tick (20 a second: 2 joysticks x 50 samples every 5 s) beside what
# bench/burst_gui_bench says a tick costs, measured during the same windows.
#
# Usage: scripts/side_by_side.sh [--rounds N] [--seconds S] [--settle S] [--build DIR]
#   --rounds   how many rounds (default 2)
#   --seconds  the measured window of a round (default 60)
#   --settle   seconds between the start and the window (default 15)
#   --build    build directory (default build): src/quelmor, tools/demo/quelmor-demo,
#              tools/qt_floor/quelmor-qt-floor, tools/peer_reader/quelmor-peer-reader,
#              bench/libquelmor_evdev_standin.so (the stand-in joysticks, see its source) and
#              bench/burst_gui_bench
# psensor is installed with apt-get when missing (as root, else through sudo). CPU comes from
# /proc/<pid>/task/*/schedstat (nanoseconds, every thread), read once a second through the window
# (Qt's pool threads end about 30 s after start-up, psensor's may come and go). The load average
# is printed before and after: the figures mean most on a quiet machine.
# Not a test: it measures, it does not judge.
set -euo pipefail

rounds=2
seconds=60
settle=15
build=build
while [ $# -gt 0 ]; do
    case $1 in
    --rounds) rounds=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --settle) settle=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    -h | --help) sed -n '2,22p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "side_by_side.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
build=$(cd "$build" && pwd)
quelmor=$build/src/quelmor
demo=$build/tools/demo/quelmor-demo
floor=$build/tools/qt_floor/quelmor-qt-floor
reader=$build/tools/peer_reader/quelmor-peer-reader
standin=$build/bench/libquelmor_evdev_standin.so
bench=$build/bench/burst_gui_bench
for f in "$quelmor" "$demo" "$floor" "$reader" "$standin" "$bench"; do
    [ -e "$f" ] || { echo "side_by_side.sh: $f is missing (build it first)" >&2; exit 1; }
done
if ! command -v psensor >/dev/null; then
    echo "psensor is not installed: installing it with apt-get ..."
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends psensor \
        >/dev/null
fi
command -v Xvfb >/dev/null || { echo "side_by_side.sh: needs Xvfb" >&2; exit 1; }

scratch=$(mktemp -d)
pids=()
stop_all() {
    local p
    for p in "${pids[@]}"; do
        kill -TERM "$p" 2>/dev/null || true
    done
    for p in "${pids[@]}"; do
        wait "$p" 2>/dev/null || true
    done
    pids=()
}
xvfb=""
cleanup() {
    stop_all
    [ -z "$xvfb" ] || { kill -TERM "$xvfb" 2>/dev/null || true; wait "$xvfb" 2>/dev/null || true; }
    rm -rf "$scratch"
}
trap cleanup EXIT

# One X server for the whole run; it tells its display number on a descriptor.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$scratch/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 100); do
    [ -s "$scratch/display" ] && break
    sleep 0.1
done
[ -s "$scratch/display" ] || { echo "side_by_side.sh: Xvfb did not start" >&2; exit 1; }
DISPLAY=:$(head -n 1 "$scratch/display")
export DISPLAY
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

# The program's settings: four channels on, read every 5 s, published as sensors 1 to 4, each a
# 10 kOhm thermistor (the stand-ins' counts read as about 25 and 21 degrees). psensor's settings
# in a home of its own.
mkdir -p "$scratch/program" "$scratch/home"
{
    printf '[Options]\nTimeMess=5\n[Sensors]\n'
    for n in 1 2 3 4; do
        printf 'Active%d=1\nMBM%d=%d\na%d=1.1135E-3\nb%d=2.3657E-4\nc%d=7.9004E-8\n' \
            "$n" "$n" "$n" "$n" "$n" "$n"
    done
} >"$scratch/program/Quelmor.ini"

# start NAME: starts one program, its pid in $scratch/NAME.pid.
start() {
    case $1 in
    program)
        (cd "$scratch/program" && LD_PRELOAD=$standin exec "$quelmor" \
            --joystick1 /quelmor-standin/event0 --joystick2 /quelmor-standin/event1) \
            >"$scratch/program.log" 2>&1 &
        ;;
    demo) "$demo" >"$scratch/demo.log" 2>&1 & ;;
    qtfloor) "$floor" --text >"$scratch/qtfloor.log" 2>&1 & ;;
    psensor) HOME=$scratch/home dbus-run-session -- psensor >"$scratch/psensor.log" 2>&1 & ;;
    esac
    pids+=($!)
    echo $! >"$scratch/$1.pid"
}

# The pid that does the work: psensor runs under dbus-run-session.
worker() {
    local pid
    pid=$(cat "$scratch/$1.pid")
    if [ "$1" = psensor ]; then
        pid=$(pgrep -n -x psensor -P "$pid" || echo "$pid")
    fi
    echo "$pid"
}

# snapshot K NAME PID: a line "K NAME THREAD NANOSECONDS" for each thread of PID now. Read by
# builtins only, so that taking it once a second costs the measured programs nothing.
snapshot() {
    local t ns rest
    for t in /proc/"$3"/task/*; do
        { read -r ns rest <"$t/schedstat"; } 2>/dev/null || continue # a thread just ended
        echo "$1 $2 ${t##*/} $ns"
    done
}

names=(program demo qtfloor psensor)
echo "Load before: $(uptime)"
echo "$rounds rounds: $settle s to settle, then $seconds s measured, all four programs at once."
# The areas the program and the demo publish into, there before either starts (its own owner
# prints once an hour, so it costs nothing to speak of).
"$reader" --interval 3600 >/dev/null 2>&1 &
readerPid=$!
trap 'kill -TERM "$readerPid" 2>/dev/null || true; cleanup' EXIT
sleep 1
: >"$scratch/results"
: >"$scratch/ticks"
for ((r = 1; r <= rounds; r++)); do
    order=()
    for ((i = 0; i < ${#names[@]}; i++)); do
        order+=("${names[$(((i + r - 1) % ${#names[@]}))]}")
    done
    for n in "${order[@]}"; do
        start "$n"
    done
    sleep "$settle"
    # Every thread's CPU once a second over the window: a thread that ends during the window
    # counts what it ran until its last snapshot, one that starts counts from zero.
    declare -A pid=()
    for n in "${names[@]}"; do
        pid[$n]=$(worker "$n")
    done
    : >"$scratch/snapshots"
    # The benchmark's tick, taken while the window runs (it idles on its timers most of the time).
    QT_QPA_PLATFORM=offscreen "$bench" >"$scratch/bench.$r" 2>&1 &
    benchPid=$!
    t0=$(date +%s.%N)
    for ((k = 0; k <= seconds; k++)); do
        ((k == 0)) || sleep 1
        for n in "${names[@]}"; do
            snapshot "$k" "$n" "${pid[$n]}" >>"$scratch/snapshots"
        done
    done
    t1=$(date +%s.%N)
    wait "$benchPid" || true
    awk -v r="$r" '/^Sample tick on the window timers/ { print "bench", r, $7 }' \
        "$scratch/bench.$r" >>"$scratch/ticks"
    awk -v r="$r" -v t0="$t0" -v t1="$t1" '
    { key = $2 " " $3
      if (!(key in first)) { first[key] = $1 == 0 ? $4 : 0; name[key] = $2 }
      last[key] = $4 }
    END { for (key in last) used[name[key]] += last[key] - first[key]
          for (n in used) printf "%s %d %.4f\n", n, r, 100 * used[n] / 1e9 / (t1 - t0) }' \
        "$scratch/snapshots" >>"$scratch/results"
    stop_all
    echo "round $r (started in the order ${order[*]}):"
    awk -v r="$r" '$2 == r { printf "  %-8s %.3f %% of one core\n", $1, $3 }' "$scratch/results"
    awk -v r="$r" '$2 == r { printf "  burst_gui_bench: %.1f us of CPU a tick\n", $3 }' "$scratch/ticks"
    sleep 2
done
echo "Load after: $(uptime)"

echo
echo "Over $rounds rounds of $seconds s, % of one core (min / median / max), and the ratios to psensor:"
awk -v rounds="$rounds" -v s="$seconds" '
function median(a, n,   i, j, t) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
{ v[$1, $2] = $3 }
END {
    split("program demo qtfloor psensor", names, " ")
    for (i = 1; i <= 4; i++) {
        n = names[i]
        for (r = 1; r <= rounds; r++) x[r] = v[n, r]
        lo = hi = x[1]
        for (r = 2; r <= rounds; r++) { if (x[r] < lo) lo = x[r]; if (x[r] > hi) hi = x[r] }
        med[n] = median(x, rounds); mn[n] = lo; mx[n] = hi
    }
    printf "| %-22s | %-27s | %-18s | %-26s |\n", "Program", "CPU min / median / max", \
        "median / psensor", "within a round / psensor"
    printf "|---|---|---|---|\n"
    for (i = 1; i <= 4; i++) {
        n = names[i]
        rlo = 1e9; rhi = 0
        for (r = 1; r <= rounds; r++) if (v["psensor", r] > 0) {
            q = v[n, r] / v["psensor", r]; if (q < rlo) rlo = q; if (q > rhi) rhi = q
        }
        label = n == "program" ? "quelmor, 4 channels" : n == "demo" ? "quelmor-demo" : \
            n == "qtfloor" ? "quelmor-qt-floor --text" : "psensor"
        printf "| %-22s | %.3f / %.3f / %.3f %% | %-18s | %-26s |\n", label, mn[n], med[n], mx[n], \
            (med["psensor"] > 0 ? sprintf("%.2f x", med[n] / med["psensor"]) : "-"), \
            (rhi > 0 ? sprintf("%.2f-%.2f x", rlo, rhi) : "-")
    }
    printf "\nCPU per sample tick (20 a second), median: quelmor %.1f us, quelmor-demo %.1f us\n", \
        med["program"] * 1e6 / 100 / 20, med["demo"] * 1e6 / 100 / 20
}' "$scratch/results"
awk -v rounds="$rounds" '
FILENAME == ARGV[1] { b[++nb] = $3; next }
$1 == "program" || $1 == "demo" { c[$1, ++k[$1]] = $3 * 1e6 / 100 / 20 }
function med(a, n,   i, j, t) {
    for (i = 2; i <= n; i++) for (j = i; j > 1 && a[j - 1] > a[j]; j--) { t = a[j]; a[j] = a[j - 1]; a[j - 1] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
}
END {
    if (nb == 0) { print "burst_gui_bench gave no figure"; exit }
    bm = med(b, nb)
    for (i = 1; i <= k["program"]; i++) p[i] = c["program", i]
    for (i = 1; i <= k["demo"]; i++) d[i] = c["demo", i]
    printf "burst_gui_bench, same windows, median: %.1f us a tick; the running program %.2f x that, the demo %.2f x\n", \
        bm, med(p, k["program"]) / bm, med(d, k["demo"]) / bm
}' "$scratch/ticks" "$scratch/results"
