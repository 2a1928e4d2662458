#!/usr/bin/env bash
# Installs what building and running needs (no test tools), builds the program alone into
# build-run/ (no tests, no benchmarks; one job per core) and starts it the way the desktop menu
# does: in ${XDG_CONFIG_HOME:-~/.config}/quelmor, made when missing, where it keeps its settings
# file Quelmor.ini, so that nothing lands in the checkout. Arguments go to the program
# (--help, --version).
set -euo pipefail
top="$(cd "$(dirname "$0")/.." && pwd)"
build="$top/build-run"

bash "$top/scripts/setup.sh" run
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUELMOR_TESTS=OFF -DQUELMOR_BENCH=OFF >/dev/null
cmake --build "$build" --parallel "$(nproc)" --target quelmor
echo "Starting Quelmor in ${XDG_CONFIG_HOME:-$HOME/.config}/quelmor"
exec "$build/src/quelmor-launch" "$@"
