#!/usr/bin/env bash
# The core stays free of the window toolkit: its library holds no Qt symbol, defined or
# needed, and nothing under src/core includes from the window layers or a Qt header.
# Usage: core_layering.sh <core static library> <src directory>
set -euo pipefail
lib=$1
src=$2
status=0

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

if [[ -d $src/core ]]; then
    bad_includes=$(grep -rnE '^\s*#\s*include\s*[<"]((gui|app)/|Q[A-Za-z]*[>"]|Qt[A-Za-z]*/|[^">]*_form\.h")' \
        "$src/core" || true)
    if [[ -n $bad_includes ]]; then
        echo "includes from the window layers under $src/core:"
        echo "$bad_includes"
        status=1
    fi
fi
exit $status
