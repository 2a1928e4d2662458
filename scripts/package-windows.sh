#!/usr/bin/env bash
# Packs the Windows build (scripts/build-windows.sh must have run) into build-windows/ (or the
# build folder given): quelmor-<version>-windows-x64.zip and the per-user installer
# quelmor-<version>-setup.exe, each with the program, the demo, the peer reader and the manual
# (README.html). Prints the two paths.
set -euo pipefail
cd "$(dirname "$0")/.."

build=$(realpath "${1:-build-windows}")
for f in quelmor.exe quelmor-demo.exe tools/peer_reader/quelmor-peer-reader.exe README.html; do
    if [ ! -f "$build/$f" ]; then
        echo "$build/$f is missing: run scripts/build-windows.sh first" >&2
        exit 1
    fi
done
version=$(sed -n 's/^project(Quelmor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

stage=$(mktemp -d "${TMPDIR:-/tmp}/quelmor-package-XXXXXX")
trap 'rm -rf "$stage"' EXIT
mkdir "$stage/Quelmor"
cp "$build/quelmor.exe" "$build/quelmor-demo.exe" \
    "$build/tools/peer_reader/quelmor-peer-reader.exe" "$stage/Quelmor/"
# The stripped copies: the debugging information stays in the build.
x86_64-w64-mingw32-strip "$stage/Quelmor/"*.exe
# The manual beside the program, where "Website" opens it.
cp "$build/README.html" "$stage/Quelmor/"

zip_file="$build/quelmor-$version-windows-x64.zip"
rm -f "$zip_file"
(cd "$stage" && zip -q -r -X "$zip_file" Quelmor)

setup_file="$build/quelmor-$version-setup.exe"
makensis -V2 -DVERSION="$version" -DBUILD_DIR="$stage/Quelmor" -DOUT_FILE="$setup_file" \
    packaging/windows/quelmor.nsi
echo "$zip_file"
echo "$setup_file"
