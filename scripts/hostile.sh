#!/usr/bin/env bash
# Hostile-input runs, each bounded: the fuzz targets for a fixed number of inputs, joysticks
# unplugged and plugged in during bursts over and over, and peers whose areas appear, vanish,
# shrink and turn read-only while we publish. Usage: scripts/hostile.sh [fuzz runs per target]
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-200000}

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build --target joystick_hotplug_test publication_chaos_test publication_test

echo "== joysticks detached and attached during bursts (50 rounds)"
build/tests/joystick_hotplug_test --gtest_repeat=50 --gtest_brief=1

echo "== peers coming and going while we publish (20 rounds)"
build/tests/publication_chaos_test --gtest_repeat=20 --gtest_brief=1
build/tests/publication_test \
    --gtest_filter='*Resizing*:*Shrunk*:*ReadOnly*:*Leased*:*WithoutAWritableArea*' \
    --gtest_repeat=5 --gtest_brief=1

echo "== fuzz targets, $runs inputs each"
bash scripts/fuzz.sh "$runs"
