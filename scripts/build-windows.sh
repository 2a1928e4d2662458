#!/usr/bin/env bash
# Installs what is missing (scripts/setup.sh) and cross-builds Quelmor for Windows with MinGW-w64:
# for 64-bit Windows into build-windows/ (the core, the Windows platform layer, the programs, the
# tests and the publication benchmark), and for 32-bit Windows, XP SP3 and later, into
# build-windows/x86/ (the programs and the tests, which scripts/test-windows.sh runs under the
# 32-bit wine of scripts/wine32.sh; QUELMOR_WINE32=0 builds the programs only). Then checks the
# imports of each build's programs against its list of allowed functions. Extra arguments go to
# the configure steps.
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

x86_start=$(date +%s%N)
x86_tests=ON
x86_targets=()
if [ "${QUELMOR_WINE32:-1}" = 0 ]; then
    x86_tests=OFF
    x86_targets=(--target quelmor quelmor-demo quelmor-peer-reader quelmor-manual)
fi
cmake -S . -B build-windows/x86 -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELMOR_WERROR=ON -DQUELMOR_TESTS=$x86_tests \
    -DQUELMOR_BENCH=OFF "${launcher[@]}" "$@"
cmake --build build-windows/x86 --parallel "$(nproc)" "${x86_targets[@]}"
x86_ms=$((($(date +%s%N) - x86_start) / 1000000))
printf 'The 32-bit build: %d.%01d s\n' $((x86_ms / 1000)) $((x86_ms % 1000 / 100))

bash scripts/windows-imports.sh build-windows tests/windows/imports-x64.txt
bash scripts/windows-imports.sh build-windows/x86 tests/windows/imports-x86.txt
