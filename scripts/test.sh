#!/usr/bin/env bash
# The full gate (CI runs it): installs what is missing, builds everything with warnings as errors
# and runs every test, builds the program as a packager would (Release, default options) with GCC
# and with Clang, runs the style checks (clang-format everywhere, clang-tidy on the core), makes
# the Debian package from the first build and checks it (contents, lintian, metadata), then
# builds and runs the whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer,
# and last cross-builds the Windows programs and runs their tests under wine. Every build here
# treats warnings as errors. For everyday work scripts/check.sh is the quick part of it.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

bash scripts/setup.sh test

# ccache where it is installed: the builds below share much of their work from run to run.
launcher=-DCMAKE_CXX_COMPILER_LAUNCHER=
if command -v ccache >/dev/null 2>&1; then
    launcher=-DCMAKE_CXX_COMPILER_LAUNCHER=ccache
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELMOR_WERROR=ON "$launcher"
cmake --build build --parallel "$jobs"
ctest --test-dir build --output-on-failure --parallel 2

# What a packager builds: Release, the project's default options, with each of Debian's
# compilers; here with warnings as errors, so that a warning at -O3 fails the gate and not the
# packager's build. Without tests and benchmarks, which the first build covers.
for compiler in gcc:g++ clang:clang++; do
    echo "== Release build with default options: ${compiler%%:*}"
    dir=build-release-${compiler%%:*}
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="${compiler#*:}" \
        -DQUELMOR_TESTS=OFF -DQUELMOR_BENCH=OFF -DQUELMOR_WERROR=ON "$launcher"
    cmake --build "$dir" --parallel "$jobs"
done

bash scripts/check-style.sh build

echo "== Debian package"
deb=$(bash scripts/package.sh build | tail -n1)
bash tests/package_check.sh "$deb"

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUELMOR_WERROR=ON \
    -DQUELMOR_SANITIZE=ON -DQUELMOR_BENCH=OFF "$launcher"
cmake --build build-asan --parallel "$jobs"
ctest --test-dir build-asan --output-on-failure --parallel 2

bash scripts/test-windows.sh
