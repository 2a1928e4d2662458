#!/usr/bin/env bash
# Hostile-input runs, each bounded: the fuzz targets for a fixed number of inputs, joysticks
# unplugged and plugged in during bursts over and over, and peers whose areas appear, vanish,
# shrink and turn read-only while we publish. Usage: scripts/hostile.sh [fuzz runs per target]
# Each run prints one summary line; a failing run prints the end of its log.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-200000}
log=$(mktemp)
trap 'rm -f "$log"' EXIT

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --parallel "$(nproc)" --target evdev_joystick_test publication_chaos_test \
    publisher_test shared_area_test

# summary LABEL COMMAND...: runs a repeated GoogleTest program with its output in $log, then
# prints how many rounds passed and how long they took.
summary() {
    local label=$1
    shift
    echo "== $label: running ..."
    local start=$SECONDS status=0
    "$@" >"$log" 2>&1 || status=$?
    local passed
    passed=$(grep -c '^\[  PASSED  \]' "$log" || true)
    if [ "$status" -eq 0 ]; then
        echo "   $passed rounds passed, $((SECONDS - start)) s"
    else
        echo "   $passed rounds passed, then exit status $status; the end of the log:"
        tail -n 40 "$log"
        exit "$status"
    fi
}

summary "joysticks unplugged and plugged in during bursts (50 rounds)" \
    build/tests/evdev_joystick_test --gtest_filter='*BurstsSurvive*' --gtest_repeat=50 \
    --gtest_brief=1
summary "peers coming and going while we publish (20 rounds)" \
    build/tests/publication_chaos_test --gtest_repeat=20 --gtest_brief=1
summary "resized, leased and read-only areas (5 rounds)" \
    build/tests/publisher_test --gtest_filter='*Resizing*:*ReadOnly*:*Leased*:*WithoutAWritableArea*' \
    --gtest_repeat=5 --gtest_brief=1
summary "areas shrunk under a store, changed under a kept mapping (5 rounds)" \
    build/tests/shared_area_test --gtest_filter='*Shrunk*:*Kept*' --gtest_repeat=5 --gtest_brief=1

echo "== fuzz targets, $runs inputs each: building and running ..."
start=$SECONDS
status=0
bash scripts/fuzz.sh "$runs" >"$log" 2>&1 || status=$?
grep -E '^== |^Done [0-9]+ runs|stat::number_of_executed_units' "$log" | sed 's/^/   /' || true
echo "   $((SECONDS - start)) s"
if [ "$status" -ne 0 ]; then
    tail -n 40 "$log"
    exit "$status"
fi
