#!/usr/bin/env bash
# The functions that the Windows programs of a build import, one "DLL!function" a line, sorted
# (DLL names in lower case). With an allowed list: checks that every import is on it and says
# which are not. Usage: windows-imports.sh BUILD_DIR [ALLOWED_LIST]
set -euo pipefail
build=$1
allowed=${2:-}

objdump=x86_64-w64-mingw32-objdump
imports=$(
    for f in quelmor.exe quelmor-demo.exe tools/peer_reader/quelmor-peer-reader.exe; do
        "$objdump" -p "$build/$f" | awk '
            /DLL Name:/ { dll = tolower($3); next }
            /^$/ { dll = "" }
            dll != "" && /^\t[ 0-9a-f]+\t +[0-9]+ +[A-Za-z_]/ { print dll "!" $3 }'
    done | LC_ALL=C sort -u
)
if [ -z "$allowed" ]; then
    printf '%s\n' "$imports"
    exit 0
fi
extra=$(LC_ALL=C comm -23 <(printf '%s\n' "$imports") <(grep -v '^#' "$allowed" | LC_ALL=C sort -u))
if [ -n "$extra" ]; then
    echo "$build: imports not on $allowed:" >&2
    printf '  %s\n' $extra >&2
    exit 1
fi
# Nothing the build made, tests and the joysticks' stand-in winmm.dll included, needs MinGW's
# runtime DLLs (libgcc_s_*, libstdc++, libwinpthread), which no Windows has: all link it in.
runtime=$(find "$build" -path '*/CMakeFiles' -prune -o \( -name '*.exe' -o -name '*.dll' \) \
    -print | LC_ALL=C sort | while read -r f; do
    "$objdump" -p "$f" | sed -n "s|^\tDLL Name: \(lib.*\)|$f: \1|Ip"
done)
if [ -n "$runtime" ]; then
    echo "$build: MinGW runtime DLLs imported:" >&2
    sed 's/^/  /' <<<"$runtime" >&2
    exit 1
fi
echo "$build: $(wc -l <<<"$imports") imported functions, all on $(basename "$allowed")"
