#!/usr/bin/env bash
# Builds the Windows programs (scripts/build-windows.sh) and runs every Windows test under wine,
# in a fresh temporary wine prefix, under a private Xvfb display. Prints how long it took.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s%N)

bash scripts/build-windows.sh

prefix=$(mktemp -d "${TMPDIR:-/tmp}/quelmor-wine-XXXXXX")
xvfb_pid=
cleanup() {
    WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$prefix"
}
trap cleanup EXIT

# A display of our own for anything that makes a window (-displayfd picks a free number).
display_file=$(mktemp "${TMPDIR:-/tmp}/quelmor-display-XXXXXX")
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$display_file" ] && break
    sleep 0.05
done
if [ ! -s "$display_file" ]; then
    echo "Xvfb did not start" >&2
    exit 1
fi
export DISPLAY=":$(cat "$display_file")"
rm -f "$display_file"

export WINEPREFIX="$prefix"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko installers in a test prefix.
export WINEDLLOVERRIDES="mscoree=;mshtml="
# Wine's background processes inherit the output of the first program run; started here with
# their output sent away, they do not hold up every test until they time out.
timeout 60 wineserver -p >/dev/null 2>&1
timeout 120 wine wineboot --init >/dev/null 2>&1
# Windows open on a virtual desktop: without a window manager every hide would wait.
timeout 60 wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /t REG_SZ /d Default /f >/dev/null 2>&1
timeout 60 wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /t REG_SZ /d 1024x768 /f >/dev/null 2>&1
# The desktop itself, started here with its output sent away: started by the first test that
# makes a window, it would keep that test's output open, and CTest waiting, until it ends.
# It ends with the wineserver at the cleanup.
setsid wine explorer /desktop=Default,1024x768 >/dev/null 2>&1 </dev/null &

ctest --test-dir build-windows --output-on-failure --timeout 180

elapsed_ms=$((($(date +%s%N) - start) / 1000000))
printf 'Windows build and tests under wine: %d.%01d s in all\n' $((elapsed_ms / 1000)) $((elapsed_ms % 1000 / 100))
