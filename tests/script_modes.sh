#!/usr/bin/env bash
# The scripts a reader runs by their path (everything under scripts/ as the README writes it,
# and the launcher that the build puts beside the program) start with a #! line and carry the
# executable bit: without it a fresh clone says "Permission denied". In a git checkout the mode
# that git stores counts, since a clone gets that one and not the bit of this working tree;
# elsewhere (an unpacked source archive) the file's own mode.
# Usage: script_modes.sh SOURCE_DIR
set -uo pipefail
src=$1
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

cd "$src" || exit 1
in_git=false
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    in_git=true
fi

checked=0
for script in scripts/* resources/quelmor-launch; do
    [ -f "$script" ] || continue
    checked=$((checked + 1))
    [ "$(head -c2 "$script")" = '#!' ] || fail "$script does not start with #!"
    stored=
    if $in_git; then
        stored=$(git ls-files -s -- "$script" | cut -d' ' -f1)
    fi
    if [ -n "$stored" ]; then
        [ "$stored" = 100755 ] || fail "$script is stored by git as $stored, not 100755" \
            "(git update-index --chmod=+x $script)"
    else
        [ -x "$script" ] || fail "$script is not executable (chmod +x $script)"
    fi
done
[ "$checked" -gt 0 ] || fail "no scripts found under $src/scripts"

if [ "$failures" -ne 0 ]; then
    exit 1
fi
if $in_git; then
    echo "$checked scripts start with #! and git stores them executable"
else
    echo "$checked scripts start with #! and are executable"
fi
