#!/usr/bin/env bash
# Builds the Debian package quelmor_<version>-1_<arch>.deb with CPack.
#   scripts/package.sh [build dir]   (default build-package/, configured without tests and
#                                     benchmarks; an existing build directory is used as it is)
# Prints the package's path last.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}

bash scripts/setup.sh package
if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DQUELMOR_TESTS=OFF -DQUELMOR_BENCH=OFF >/dev/null
fi
cmake --build "$build" --parallel "$(nproc)"
rm -f "$build"/quelmor_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/quelmor_*.deb
