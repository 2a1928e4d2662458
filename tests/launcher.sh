#!/usr/bin/env bash
# Where the program runs when started as the desktop starts it: quelmor-launch (alone, through
# the menu entry's and the autostart example's Exec lines, by a relative path) must run the
# program itself (the same process, so that the desktop's SIGTERM reaches it) in the per-user
# directory ${XDG_CONFIG_HOME:-$HOME/.config}/quelmor, made when missing.
# Usage: launcher.sh BUILT_LAUNCHER DESKTOP_ENTRY AUTOSTART_ENTRY
set -uo pipefail
launcher=$(realpath "$1")
menu_entry=$2
autostart_entry=$3
bindir=$(dirname "$launcher")
program=$bindir/quelmor
tmp=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do
        kill -KILL "$pid" 2>/dev/null
    done
    rm -rf "$tmp"
}
trap cleanup EXIT

# The words of a desktop entry's Exec value, run directly as a desktop runs them (no shell);
# ours carries no quoting and no field codes.
exec_words() {
    sed -n 's/^Exec=//p' "$1"
}

# start NAME EXPECTED_DIR ENV... -- COMMAND...: starts one case in the background from $tmp/elsewhere.
names=()
expected=()
start() {
    local name=$1 want=$2
    shift 2
    local envs=()
    while [ "$1" != -- ]; do
        envs+=("$1")
        shift
    done
    shift
    mkdir -p "$tmp/elsewhere"
    (cd "$tmp/elsewhere" && exec env -u XDG_CONFIG_HOME -u DISPLAY -u WAYLAND_DISPLAY \
        QT_QPA_PLATFORM=offscreen PATH="$bindir:$PATH" "${envs[@]}" "$@") \
        >"$tmp/$name.log" 2>&1 &
    pids+=($!)
    names+=("$name")
    expected+=("$want")
}

read -ra menu_exec <<<"$(exec_words "$menu_entry")"
read -ra autostart_exec <<<"$(exec_words "$autostart_entry")"
start config-home "$tmp/a/cfg/quelmor" HOME="$tmp/a/home" XDG_CONFIG_HOME="$tmp/a/cfg" -- "$launcher"
start home "$tmp/b/.config/quelmor" HOME="$tmp/b" -- "$launcher"
start relative-config-home "$tmp/c/.config/quelmor" HOME="$tmp/c" XDG_CONFIG_HOME=rel -- "$launcher"
start menu-entry "$tmp/d/.config/quelmor" HOME="$tmp/d" -- "${menu_exec[@]}"
start autostart-entry "$tmp/e/cfg/quelmor" HOME="$tmp/e" XDG_CONFIG_HOME="$tmp/e/cfg" -- "${autostart_exec[@]}"
ln -s "$bindir" "$tmp/elsewhere/bin"
start relative-path "$tmp/f/.config/quelmor" HOME="$tmp/f" -- bin/quelmor-launch
sleep 3

failures=0
for i in "${!names[@]}"; do
    pid=${pids[$i]} name=${names[$i]} want=${expected[$i]}
    if ! kill -0 "$pid" 2>/dev/null; then
        echo "FAIL $name: ended by itself:"; cat "$tmp/$name.log"
        failures=$((failures + 1)); continue
    fi
    cwd=$(readlink "/proc/$pid/cwd")
    exe=$(readlink "/proc/$pid/exe")
    kill -TERM "$pid"
    status=0
    wait "$pid" || status=$?
    if [ "$cwd" != "$want" ] || [ "$exe" != "$(realpath "$program")" ] || [ "$status" -ne 0 ]; then
        echo "FAIL $name: ran $exe in $cwd, ended with status $status; expected $program in $want"
        cat "$tmp/$name.log"
        failures=$((failures + 1))
    fi
done
if [ -e "$tmp/elsewhere/Quelmor.ini" ]; then
    echo "FAIL: a settings file appeared in the directory the launcher was started from"
    failures=$((failures + 1))
fi
if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "all ${#names[@]} ways of starting ran the program in the per-user directory"
