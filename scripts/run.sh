#!/usr/bin/env bash
# Installs what is missing, builds Quelmor and starts it in the current directory, where it
# keeps its settings file Quelmor.ini.
set -euo pipefail
here="$(pwd)"
top="$(cd "$(dirname "$0")/.." && pwd)"

bash "$top/scripts/setup.sh"
cmake -S "$top" -B "$top/build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$top/build" --parallel --target quelmor
cd "$here"
exec "$top/build/src/quelmor"
