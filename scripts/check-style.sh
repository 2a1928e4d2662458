#!/usr/bin/env bash
# The style checks of the test command: clang-format over every tracked C++ file, and clang-tidy
# with the repository's .clang-tidy over the core, the POSIX platform layer, the Qt windows and
# the program's composition, using the compile commands of a build. The Windows sources are left
# out: this build's compile commands do not compile them (the MinGW build's warnings cover them).
# Usage: scripts/check-style.sh [build directory, default build]. Exits non-zero on any finding.
#        scripts/check-style.sh --format-only   clang-format alone (scripts/check.sh), no build
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}

echo "== clang-format"
git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror
if [ "$build" = --format-only ]; then
    exit 0
fi

echo "== clang-tidy"
if [ ! -f "$build/compile_commands.json" ]; then
    echo "no $build/compile_commands.json: configure that build first" >&2
    exit 1
fi
# The core's own sources, the POSIX host behind its seams, the Qt windows and the composition
# (src/gui/qt and src/app switch off a few checks for Qt's idioms, each with its reason).
mapfile -t sources < <(git ls-files ':(glob)src/core/**/*.cpp' ':(glob)src/platform/*.cpp' \
    ':(glob)src/platform/posix/*.cpp' ':(glob)src/gui/qt/*.cpp' ':(glob)src/app/*.cpp')
log=$(mktemp)
trap 'rm -f "$log"' EXIT
start=$SECONDS
status=0
printf '%s\n' "${sources[@]}" |
    xargs -P 2 -n 4 clang-tidy -p "$build" --quiet --warnings-as-errors='*' >"$log" 2>&1 ||
    status=$?
if [ "$status" -ne 0 ]; then
    grep -E 'warning:|error:' -A3 "$log" || cat "$log"
    echo "clang-tidy: findings (${#sources[@]} files, $((SECONDS - start)) s)" >&2
    exit 1
fi
echo "clang-tidy: ${#sources[@]} files clean, $((SECONDS - start)) s"
