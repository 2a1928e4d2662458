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
gate_start=$SECONDS
timings=()
# Runs one step of the gate and keeps how long it took, for the summary at the end.
step() {
    local name=$1 start=$SECONDS
    shift
    "$@"
    timings+=("$(printf '%5d s  %s' $((SECONDS - start)) "$name")")
}

step "setup" bash scripts/setup.sh test

# ccache where it is installed: the builds below share much of their work from run to run. The
# paths it hashes are taken relative to this clone, so a clone in another folder (CI's) finds
# what an earlier run compiled.
launcher=-DCMAKE_CXX_COMPILER_LAUNCHER=
if command -v ccache >/dev/null 2>&1; then
    launcher=-DCMAKE_CXX_COMPILER_LAUNCHER=ccache
    export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=true
fi

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUELMOR_WERROR=ON "$launcher"
step "build" cmake --build build --parallel "$jobs"
step "tests" ctest --test-dir build --output-on-failure --parallel 2

# What a packager builds: Release, the project's default options, with each of Debian's
# compilers; here with warnings as errors, so that a warning at -O3 fails the gate and not the
# packager's build. Without tests and benchmarks, which the first build covers.
for compiler in gcc:g++ clang:clang++; do
    echo "== Release build with default options: ${compiler%%:*}"
    dir=build-release-${compiler%%:*}
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER="${compiler#*:}" \
        -DQUELMOR_TESTS=OFF -DQUELMOR_BENCH=OFF -DQUELMOR_WERROR=ON "$launcher"
    step "Release build, ${compiler%%:*}" cmake --build "$dir" --parallel "$jobs"
done

step "style" bash scripts/check-style.sh build

echo "== Debian package"
package_start=$SECONDS
deb=$(bash scripts/package.sh build | tail -n1)
bash tests/package_check.sh "$deb"
timings+=("$(printf '%5d s  %s' $((SECONDS - package_start)) "Debian package and its check")")

cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUELMOR_WERROR=ON \
    -DQUELMOR_SANITIZE=ON -DQUELMOR_BENCH=OFF "$launcher"
step "sanitizer build" cmake --build build-asan --parallel "$jobs"
step "sanitizer tests" ctest --test-dir build-asan --output-on-failure --parallel 2

step "Windows build and tests" bash scripts/test-windows.sh

echo "== The gate's steps"
printf '%s\n' "${timings[@]}"
printf '%5d s  in all\n' $((SECONDS - gate_start))
