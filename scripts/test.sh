#!/usr/bin/env bash
# Installs what is missing, builds everything with warnings as errors and runs every test and the
# style checks (clang-format everywhere, clang-tidy on the core), makes the Debian package from
# that build and checks it (contents, lintian, metadata), then builds and runs the whole suite
# again under AddressSanitizer and UndefinedBehaviorSanitizer, and last cross-builds the Windows
# programs and runs their tests under wine.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/setup.sh test

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELMOR_WERROR=ON
cmake --build build --parallel "$jobs"
ctest --test-dir build --output-on-failure --parallel 2
bash scripts/check-style.sh build

echo "== Debian package"
deb=$(bash scripts/package.sh build | tail -n1)
bash tests/package_check.sh "$deb"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUELMOR_WERROR=ON \
    -DQUELMOR_SANITIZE=ON -DQUELMOR_BENCH=OFF
cmake --build build-asan --parallel "$jobs"
ctest --test-dir build-asan --output-on-failure --parallel 2

bash scripts/test-windows.sh
