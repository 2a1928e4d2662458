#!/usr/bin/env bash
# Runs a 32-bit Windows program under the 32-bit wine that scripts/wine32.sh made:
#   scripts/wine32-run.sh program.exe [arguments...]
# (the 32-bit build's CMAKE_CROSSCOMPILING_EMULATOR, so CTest runs the 32-bit tests with it).
# The wine prefix is $QUELMOR_WINE32_PREFIX (scripts/test-windows.sh makes a fresh one), else one
# in the user's cache folder; it is a 32-bit one (WINEARCH=win32) and never the 64-bit one's.
# The system's 64-bit wineserver serves it. The program's environment says
# QUELMOR_WINE_NO_DESKTOP=1 (unless set otherwise): under this qemu wine's own desktop and tray
# (explorer.exe) crash, and the tests that need them skip, saying so.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

root=$(bash "$here/wine32.sh" --root)
cache=$(dirname "$root")
# The root's libraries (and its dynamic loader) through qemu's prefix; the system's fonts through
# a fontconfig configuration of our own with a private cache.
export QEMU_LD_PREFIX=$root
export FONTCONFIG_FILE=$cache/fonts.conf
export WINEARCH=win32
export WINEPREFIX=${QUELMOR_WINE32_PREFIX:-${XDG_CACHE_HOME:-$HOME/.cache}/quelmor-wine32-prefix}
export WINESERVER=/usr/lib/wine/wineserver64
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installers; and no debugger started for wine's own processes that crash here
# (it would keep their output, and a test's, open).
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree=;mshtml=};winedbg.exe=d"
export QUELMOR_WINE_NO_DESKTOP=${QUELMOR_WINE_NO_DESKTOP:-1}
exec "$root/usr/lib/wine/wine" "$@"
