#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs every test, then
# builds and runs the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer,
# and last cross-builds the Windows programs and runs their tests under wine.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELMOR_WERROR=ON
cmake --build build --parallel
ctest --test-dir build --output-on-failure --parallel 2

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUELMOR_WERROR=ON \
    -DQUELMOR_SANITIZE=ON -DQUELMOR_BENCH=OFF
cmake --build build-asan --parallel
ctest --test-dir build-asan --output-on-failure --parallel 2

bash scripts/test-windows.sh
