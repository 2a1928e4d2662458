#!/usr/bin/env bash
# Installs what is missing (scripts/setup.sh) and cross-builds Quelmor for 64-bit Windows with
# MinGW-w64 into build-windows/: the core, the Windows platform layer, the tests, the peer reader
# and the publication benchmark. Extra arguments go to the configure step.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh windows

launcher=()
if command -v ccache >/dev/null 2>&1; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B build-windows -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELMOR_WERROR=ON "${launcher[@]}" "$@"
cmake --build build-windows --parallel "$(nproc)"
