#!/usr/bin/env bash
# Builds the Windows programs (scripts/build-windows.sh) and runs every Windows test under wine:
# the 64-bit build's under the system's wine, then the 32-bit build's under the 32-bit wine of
# scripts/wine32.sh (qemu-i386) when QUELMOR_WINE32_TESTS=1, each in a fresh temporary wine
# prefix, under a private Xvfb display. Prints how long each took.
# The 32-bit run is off unless asked for: it passed whole, but making its prefix (wineboot under
# qemu) once took longer than its bound, so it would still make the gate flaky.
set -euo pipefail
cd "$(dirname "$0")/.."
start=$(date +%s%N)

bash scripts/build-windows.sh

seconds_since() {
    local ms=$((($(date +%s%N) - $1) / 1000000))
    printf '%d.%01d s' $((ms / 1000)) $((ms % 1000 / 100))
}

prefix=$(mktemp -d "${TMPDIR:-/tmp}/quelmor-wine-XXXXXX")
prefix32=$(mktemp -d "${TMPDIR:-/tmp}/quelmor-wine32-XXXXXX")
xvfb_pid=
cleanup() {
    WINEPREFIX="$prefix" wineserver -k >/dev/null 2>&1 || true
    WINEPREFIX="$prefix32" wineserver -k >/dev/null 2>&1 || true
    if [ -n "$xvfb_pid" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    rm -rf "$prefix" "$prefix32"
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
# The 64-bit wine and its desktop end here: the display is the 32-bit run's alone.
wineserver -k >/dev/null 2>&1 || true
printf 'Windows build and 64-bit tests under wine: %s\n' "$(seconds_since "$start")"

if [ "${QUELMOR_WINE32_TESTS:-0}" != 1 ] || [ "${QUELMOR_WINE32:-1}" = 0 ]; then
    echo "The 32-bit tests are left out (QUELMOR_WINE32_TESTS=1 runs them under qemu)"
    exit 0
fi
# The 32-bit run: scripts/wine32-run.sh (the 32-bit build's test runner) in a prefix of its own,
# served by the system's 64-bit wineserver, started here as above. Wine's own desktop and tray
# crash under qemu: there is neither, and the tests that need them say they skip.
start32=$(date +%s%N)
export QUELMOR_WINE32_PREFIX="$prefix32"
unset WINEPREFIX WINEARCH
# The prefix is made first: a wineserver started on an empty prefix takes it for a 64-bit one.
# Its registry is written when that server ends; the one that serves the tests starts after.
timeout 300 scripts/wine32-run.sh wineboot --init >/dev/null 2>&1 || {
    echo "The 32-bit wine prefix was not made within 300 s" >&2
    exit 1
}
WINEPREFIX="$prefix32" timeout 60 wineserver -k >/dev/null 2>&1 || true
WINEPREFIX="$prefix32" timeout 60 wineserver -p >/dev/null 2>&1
# The first program after it starts wine's background processes, which keep its output: this one,
# with its output sent away.
timeout 120 scripts/wine32-run.sh cmd /c exit >/dev/null 2>&1
ctest --test-dir build-windows/x86 --output-on-failure --timeout 300
printf 'The 32-bit tests under qemu: %s\n' "$(seconds_since "$start32")"
printf 'Windows build and tests under wine: %s in all\n' "$(seconds_since "$start")"
