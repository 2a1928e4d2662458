#!/usr/bin/env bash
# Packs a Windows build (scripts/build-windows.sh must have run) into its build folder: a zip and
# a per-user installer, each with the program, the demo, the peer reader and the manual
# (README.html), named for the Windows they run on:
#   build-windows/quelmor-<version>-windows-x64.zip and ...-windows-x64-setup.exe (64-bit)
#   build-windows/x86/quelmor-<version>-windows-x86.zip and ...-windows-x86-setup.exe (32-bit,
#   Windows XP SP3 and later: the game-port machines)
# Usage: package-windows.sh [BUILD_DIR...]; without one, both builds. Prints the paths made.
set -euo pipefail
cd "$(dirname "$0")/.."

builds=("$@")
if [ ${#builds[@]} -eq 0 ]; then
    builds=(build-windows build-windows/x86)
fi
version=$(sed -n 's/^project(Quelmor VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

stage=
trap 'if [ -n "$stage" ]; then rm -rf "$stage"; fi' EXIT
for b in "${builds[@]}"; do
    build=$(realpath "$b")
    for f in quelmor.exe quelmor-demo.exe tools/peer_reader/quelmor-peer-reader.exe README.html; do
        if [ ! -f "$build/$f" ]; then
            echo "$build/$f is missing: run scripts/build-windows.sh first" >&2
            exit 1
        fi
    done
    # Which Windows the build is for, from the program itself.
    case $(x86_64-w64-mingw32-objdump -f "$build/quelmor.exe") in
        *pei-x86-64*) arch=x64 strip=x86_64-w64-mingw32-strip ;;
        *pei-i386*) arch=x86 strip=i686-w64-mingw32-strip ;;
        *)
            echo "$build/quelmor.exe is no Windows program for x64 or x86" >&2
            exit 1
            ;;
    esac

    stage=$(mktemp -d "${TMPDIR:-/tmp}/quelmor-package-XXXXXX")
    mkdir "$stage/Quelmor"
    cp "$build/quelmor.exe" "$build/quelmor-demo.exe" \
        "$build/tools/peer_reader/quelmor-peer-reader.exe" "$stage/Quelmor/"
    # The stripped copies: the debugging information stays in the build.
    "$strip" "$stage/Quelmor/"*.exe
    # The manual beside the program, where "Website" opens it.
    cp "$build/README.html" "$stage/Quelmor/"

    zip_file="$build/quelmor-$version-windows-$arch.zip"
    rm -f "$zip_file"
    (cd "$stage" && zip -q -r -X "$zip_file" Quelmor)

    setup_file="$build/quelmor-$version-windows-$arch-setup.exe"
    makensis -V2 -DVERSION="$version" -DARCH="$arch" -DBUILD_DIR="$stage/Quelmor" \
        -DOUT_FILE="$setup_file" packaging/windows/quelmor.nsi
    rm -rf "$stage"
    stage=
    echo "$zip_file"
    echo "$setup_file"
done
