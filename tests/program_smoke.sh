#!/usr/bin/env bash
# Starts the program offscreen in an empty directory, lets it run its first bursts, ends it as
# the desktop would at logout (SIGTERM) and checks that it went cleanly and created no settings
# file (nothing was changed).
set -euo pipefail
program=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
QT_QPA_PLATFORM=offscreen "$program" >"$dir/log" 2>&1 &
pid=$!
sleep 2
if ! kill -0 "$pid" 2>/dev/null; then
    echo "the program ended by itself:"; cat "$dir/log"; exit 1
fi
kill -TERM "$pid"
status=0
wait "$pid" || status=$?
if [ "$status" -ne 0 ]; then
    echo "exit status $status:"; cat "$dir/log"; exit 1
fi
if [ -e "$dir/Quelmor.ini" ]; then
    echo "a start without changes wrote a settings file"; exit 1
fi
echo "started, ran and ended cleanly"
