#!/usr/bin/env bash
# The quick check before each commit: builds build/ (the same build as the first one of
# scripts/test.sh, warnings as errors, through ccache where it is installed), runs its tests
# (the unit and GUI tests and the programs' own shell tests, under a minute on 2 cores) and
# checks the formatting of every C++ file. A few minutes once the build is warm. The full gate
# is scripts/test.sh (what CI runs): it adds the Release builds with GCC and Clang, clang-tidy,
# the Debian package and its check, the suite under the sanitizers and the Windows build with
# its tests under wine.
# Usage: scripts/check.sh [ctest arguments, e.g. -R presenter]
set -euo pipefail
cd "$(dirname "$0")/.."
start=$SECONDS

bash scripts/setup.sh check

launcher=-DCMAKE_CXX_COMPILER_LAUNCHER=
if command -v ccache >/dev/null 2>&1; then
    launcher=-DCMAKE_CXX_COMPILER_LAUNCHER=ccache
fi
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELMOR_WERROR=ON "$launcher" \
    >/dev/null
cmake --build build --parallel "$(nproc)"
ctest --test-dir build --output-on-failure --parallel 2 "$@"
bash scripts/check-style.sh --format-only

echo "check: passed in $((SECONDS - start)) s"
