#!/usr/bin/env bash
# Soak run: the demo (two simulated joysticks), the main program (four channels on, in a scratch
# directory; without joysticks it reads nothing, and still runs its tick) and quelmor-monitor
# (readout every second, chart shown, CSV, textfile and /metrics on, /metrics fetched once a
# second, and MQTT to a mosquitto broker of the run's own where mosquitto is installed) run side
# by side offscreen for a set time. Every few seconds each one's resident
# memory, private memory, open file descriptors and CPU time are sampled; at the end each
# program's growth per hour is printed (least-squares slope, the first minutes set aside) and the
# samples stay behind as CSV for a plot.
#
# Usage: scripts/soak.sh [--minutes N] [--skip M] [--every S] [--build DIR] [--csv FILE] [--port P]
#        scripts/soak.sh --summary FILE [--skip M]   (the figures of an earlier run's samples)
#   --minutes  length of the run (default 60)
#   --skip     minutes set aside at the start (default 10, at most a sixth of the run)
#   --every    seconds between samples (default 5)
#   --build    build directory (default build)
#   --csv      where the samples go (default soak-<date>.csv in the current directory)
#   --port     port of the monitor's /metrics (default 19720); the broker listens on the next one
# Not a test: it measures, it does not judge. Run it on a quiet machine.
set -euo pipefail

minutes=60
skip=""
every=5
build=build
csv=""
port=19720
summary=""
while [ $# -gt 0 ]; do
    case $1 in
    --minutes) minutes=$2; shift 2 ;;
    --skip) skip=$2; shift 2 ;;
    --every) every=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --csv) csv=$2; shift 2 ;;
    --port) port=$2; shift 2 ;;
    --summary) summary=$2; shift 2 ;;
    -h | --help) sed -n '2,18p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "soak.sh: unknown argument $1" >&2; exit 2 ;;
    esac
done
# Growth per hour after the first minutes: least-squares slope of each measure over time.
report() { # samples.csv skip-minutes
    awk -F, -v skip="$2" '
NR == 1 { next }
{
    t = $1; p = $2
    if (!(p in first)) { first[p] = t; c0[p] = $8; order[++n] = p }
    last[p] = t; c1[p] = $8; rss1[p] = $4; priv1[p] = $5; fd1[p] = $7
    if (t < skip * 60) next
    k[p]++; sx[p] += t; sxx[p] += t * t
    for (m = 4; m <= 7; m++) { sy[p, m] += $m; sxy[p, m] += t * $m }
}
function slope(p, m,   d) {
    d = k[p] * sxx[p] - sx[p] * sx[p]
    return d > 0 ? (k[p] * sxy[p, m] - sx[p] * sy[p, m]) / d : 0
}
END {
    printf "%-8s %8s %8s %12s %12s %12s %8s %9s\n", "program", "RSS MiB", "priv MiB", \
        "RSS MiB/h", "priv MiB/h", "anon MiB/h", "fds/h", "CPU %"
    for (i = 1; i <= n; i++) {
        p = order[i]
        span = last[p] - first[p]
        printf "%-8s %8.2f %8.2f %+12.3f %+12.3f %+12.3f %+8.2f %9.3f\n", p, rss1[p] / 1024, \
            priv1[p] / 1024, slope(p, 4) * 3600 / 1024, slope(p, 5) * 3600 / 1024, \
            slope(p, 6) * 3600 / 1024, slope(p, 7) * 3600, (span > 0 ? 100 * (c1[p] - c0[p]) / span : 0)
    }
}' "$1"
}

if [ -n "$summary" ]; then
    [ -n "$skip" ] || skip=$(awk -F, 'NR > 1 { m = $1 } END { s = m / 360; print (s < 10 ? s : 10) }' "$summary")
    report "$summary" "$skip"
    exit 0
fi
if [ -z "$skip" ]; then
    skip=$(awk -v m="$minutes" 'BEGIN { s = m / 6; print (s < 10 ? s : 10) }')
fi
csv=${csv:-soak-$(date -u +%Y%m%dT%H%M%SZ).csv}
build=$(cd "$build" && pwd)
for exe in tools/demo/quelmor-demo src/quelmor tools/monitor/quelmor-monitor; do
    [ -x "$build/$exe" ] || { echo "soak.sh: $build/$exe is missing; build it first" >&2; exit 1; }
done
command -v curl >/dev/null || { echo "soak.sh: curl is missing" >&2; exit 1; }

export QT_QPA_PLATFORM=offscreen
hz=$(getconf CLK_TCK)
scratch=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$scratch"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The demo first: it makes the peers' shared areas, which the others then find.
"$build/tools/demo/quelmor-demo" >"$scratch/demo.log" 2>&1 &
demo=$!
pids+=("$demo")
sleep 3

# The main program with the demo's settings (four channels on) in its own directory, publishing
# to slots the demo does not use.
mkdir "$scratch/main"
if [ -f "/proc/$demo/cwd/Quelmor.ini" ]; then
    awk -F= '/^MBM[0-9]+=/ { print $1 "=" $2 + 4; next } { print }' "/proc/$demo/cwd/Quelmor.ini" \
        >"$scratch/main/Quelmor.ini"
fi
(cd "$scratch/main" && exec "$build/src/quelmor") >"$scratch/main.log" 2>&1 &
main=$!
pids+=("$main")

# A broker for the MQTT export, on the loopback only, holding nothing on disk.
mqtt=false
broker=$(command -v mosquitto || ls /usr/sbin/mosquitto 2>/dev/null || true)
if [ -n "$broker" ]; then
    printf 'listener %d 127.0.0.1\nallow_anonymous true\npersistence false\n' $((port + 1)) \
        >"$scratch/mosquitto.conf"
    "$broker" -c "$scratch/mosquitto.conf" >"$scratch/mosquitto.log" 2>&1 &
    pids+=($!)
    mqtt=true
else
    echo "soak: mosquitto is not installed; the MQTT export stays off" >&2
fi

mkdir "$scratch/csv" "$scratch/textfile"
cat >"$scratch/monitor.conf" <<EOF
[General]
interval=1
chart_minutes=60

[csv]
enabled=true
path=$scratch/csv/readings.csv

[prometheus]
http_enabled=true
http_address=127.0.0.1
http_port=$port
textfile_enabled=true
textfile_path=$scratch/textfile/quelmor.prom

[mqtt]
enabled=$mqtt
host=127.0.0.1
port=$((port + 1))
node=soak
EOF
"$build/tools/monitor/quelmor-monitor" --config "$scratch/monitor.conf" >"$scratch/monitor.log" 2>&1 &
monitor=$!
pids+=("$monitor")

# /metrics once a second, as a scraper would.
(
    while kill -0 "$monitor" 2>/dev/null; do
        curl -s -m 2 -o /dev/null "http://127.0.0.1:$port/metrics" || true
        sleep 1
    done
) &
pids+=($!)
sleep 2

names=(demo main monitor)
procs=("$demo" "$main" "$monitor")
sample() { # name pid seconds → one CSV row
    local name=$1 pid=$2 t=$3 rss pclean pdirty anon fds cpu
    rss=$(awk '/^VmRSS:/ {print $2}' "/proc/$pid/status")
    read -r pclean pdirty anon < <(awk '/^Private_Clean:/ {c=$2} /^Private_Dirty:/ {d=$2}
        /^Pss_Anon:/ {a=$2} END {print c+0, d+0, a+0}' "/proc/$pid/smaps_rollup")
    fds=$(find "/proc/$pid/fd" -mindepth 1 -maxdepth 1 2>/dev/null | wc -l)
    cpu=$(awk -v hz="$hz" '{ sub(/^.*\) /, ""); printf "%.2f", ($12 + $13) / hz }' "/proc/$pid/stat")
    echo "$t,$name,$pid,$rss,$((pclean + pdirty)),$anon,$fds,$cpu"
}

echo "seconds,program,pid,rss_kib,private_kib,pss_anon_kib,fds,cpu_seconds" >"$csv"
echo "soak: $minutes min, samples every ${every} s, first $skip min set aside; samples in $csv"
start=$(date +%s)
end=$((start + minutes * 60))
next=$start
while :; do
    now=$(date +%s)
    [ "$now" -ge "$end" ] && break
    for i in "${!names[@]}"; do
        if ! kill -0 "${procs[$i]}" 2>/dev/null; then
            echo "soak.sh: ${names[$i]} ended early; see its log:" >&2
            cat "$scratch/${names[$i]}.log" >&2
            exit 1
        fi
        sample "${names[$i]}" "${procs[$i]}" $((now - start)) >>"$csv"
    done
    next=$((next + every))
    sleep $((next > now ? next - now : 0))
done

report "$csv" "$skip"
