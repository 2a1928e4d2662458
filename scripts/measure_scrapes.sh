#!/usr/bin/env bash
# Runs quelmor-monitor --no-window with its Prometheus endpoint on a free loopback port and
# scrapes it under hostile loads (bench/scrape_load.cpp): 1,000 idle, 200 slow and 100
# reconnecting clients at once; 100 clients scraping; 300 clients that reconnect as soon as they
# are dropped. Prints one line per load (scrapes answered and lost, latency), then how long the
# monitor took to end on SIGTERM. Loopback only, each load bounded in time.
# Usage: scripts/measure_scrapes.sh [seconds per load] [build dir]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-15}
build=${2:-build}
nice cmake --build "$build" --target quelmor-monitor scrape_load >/dev/null
scratch=$(mktemp -d)
tag="quelmor-measure-$$"
monitor=
cleanup() {
    [ -n "$monitor" ] && kill -KILL "$monitor" 2>/dev/null || true
    rm -f "/dev/shm/$tag-mbm" "/dev/shm/$tag-comp"
    rm -rf "$scratch"
}
trap cleanup EXIT

port=
for candidate in $(shuf -i 20000-60000 -n 20); do
    if ! (exec 3<>"/dev/tcp/127.0.0.1/$candidate") 2>/dev/null; then
        port=$candidate
        break
    fi
done
[ -n "$port" ] || { echo "no free port found" >&2; exit 1; }
printf '[prometheus]\nhttp_enabled=true\nhttp_port=%s\n' "$port" >"$scratch/monitor.conf"
# As many descriptors as the service would have: the monitor holds at most 64 connections.
"$build/tools/monitor/quelmor-monitor" --no-window --config "$scratch/monitor.conf" \
    --mbm "$tag-mbm" --companion "$tag-comp" 2>"$scratch/monitor.err" &
monitor=$!
for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
done

load() {
    echo "== $1"
    shift
    "$build/bench/scrape_load" "$port" "$seconds" "$@" | sed 's/^/   /' || true
}
load "1,000 idle, 200 slow, 100 reconnecting clients; one scraper" 1000 200 100 1
load "100 clients scraping" 0 0 0 100
load "300 clients reconnecting as soon as they are dropped; one scraper" 0 0 300 1

start=$(date +%s.%N)
kill -TERM "$monitor"
status=0
wait "$monitor" || status=$?
end=$(date +%s.%N)
monitor=
areas=$(ls /dev/shm | grep -c "^$tag-" || true)
awk -v s="$start" -v e="$end" -v st="$status" -v a="$areas" \
    'BEGIN { printf "== SIGTERM: the monitor ended in %.3f s with status %d, %d of its areas left\n", e - s, st, a }'
