#!/usr/bin/env bash
# The layers stay apart. The core's and the platform's libraries hold no Qt symbol, defined or
# needed; nothing under src/core includes from the window layers, the programs or a Qt header;
# nothing under src/platform includes from src/core or above; and the tools include nothing from
# src/app (they link quelmor_cli for the command line and the display check), the demo aside,
# which runs the program itself with simulated joysticks.
# Usage: core_layering.sh <src directory> <tools directory> <static library>...
set -euo pipefail
src=$1
tools=$2
shift 2
status=0

for lib in "$@"; do
    # Qt's classes are Q followed by a capital (QString, QWidget, QMetaType), its C symbols qt_.
    qt_symbols=$(nm -C "$lib" 2>/dev/null | grep -E '\bQ[A-Z][A-Za-z0-9_]*\b|\bqt_' || true)
    if [[ -n $qt_symbols ]]; then
        echo "Qt symbols in $lib:"
        echo "$qt_symbols" | head -20
        status=1
    fi
    if ! nm "$lib" >/dev/null 2>&1; then
        echo "cannot read the symbols of $lib"
        status=1
    fi
done

# refuse <what> <include pattern> <directory> [grep options]: every include under the directory
# that matches the pattern is a fault.
refuse() {
    local what=$1 pattern=$2 dir=$3
    shift 3
    [[ -d $dir ]] || { echo "no directory $dir"; status=1; return; }
    local bad
    bad=$(grep -rnE "$@" "^\s*#\s*include\s*[<\"]($pattern)" "$dir" || true)
    if [[ -n $bad ]]; then
        echo "$what:"
        echo "$bad"
        status=1
    fi
}

refuse "includes from the window layers or the programs under $src/core" \
    '(gui|app|cli)/|Q[A-Za-z]*[>"]|Qt[A-Za-z]*/|[^">]*_form\.h"' "$src/core"
refuse "includes from the core or above under $src/platform" \
    '(core|gui|app|cli)/|Q[A-Za-z]*[>"]|Qt[A-Za-z]*/' "$src/platform"
refuse "includes from src/app under $tools (the demo aside)" 'app/' "$tools" --exclude-dir=demo
exit $status
