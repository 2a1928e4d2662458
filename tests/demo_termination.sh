#!/usr/bin/env bash
# Ends the demo with SIGTERM right after it starts, once at once and once as soon as its working
# directory exists: it must end (exit 0 once it has started), leave no working directory of its
# own, and have cleared the directory of a demo that died without cleaning up.
set -euo pipefail
demo=$1
base=$(mktemp -d)
# Only this shell cleans up: not a forked copy of it that a SIGTERM meant for the demo reaches
# before the exec.
trap '[ "$BASHPID" = "$$" ] && rm -rf "$base"' EXIT
export TMPDIR=$base QT_QPA_PLATFORM=offscreen

# The stale directory of a demo that is gone, and one of a process that still runs (this shell).
bash -c 'exit 0' &
gone=$!
wait "$gone"
mkdir "$base/quelmor-demo-$gone-AbC123" "$base/quelmor-demo-$$-DeF456"
echo "[Options]" >"$base/quelmor-demo-$gone-AbC123/Quelmor.ini"

# Waits up to 30 s for the process to end; its exit status goes into $status.
finish() {
    local pid=$1
    for _ in $(seq 1 300); do
        if ! kill -0 "$pid" 2>/dev/null || [ "$(ps -o stat= -p "$pid")" = Z ]; then
            status=0
            wait "$pid" || status=$?
            return
        fi
        sleep 0.1
    done
    kill -KILL "$pid"
    echo "the demo did not end on SIGTERM" >&2
    exit 1
}

for when in "at once" "once its directory exists"; do
    "$demo" >"$base/log" 2>&1 &
    pid=$!
    if [ "$when" != "at once" ]; then
        for _ in $(seq 1 300); do
            compgen -G "$base/quelmor-demo-$pid-*" >/dev/null && break
            sleep 0.05
        done
        compgen -G "$base/quelmor-demo-$pid-*" >/dev/null || {
            echo "no working directory appeared:"; cat "$base/log"; exit 1; }
    fi
    kill -TERM "$pid"
    finish "$pid"
    # Killed before its first line ran (143) is the one early end that leaves nothing to clean.
    if [ "$status" -ne 0 ] && { [ "$when" != "at once" ] || [ "$status" -ne 143 ]; }; then
        echo "$when: exit status $status:"; cat "$base/log"; exit 1
    fi
    if compgen -G "$base/quelmor-demo-$pid-*" >/dev/null; then
        echo "$when: the demo left its working directory behind"; exit 1
    fi
done
if [ -e "$base/quelmor-demo-$gone-AbC123" ]; then
    echo "the stale directory of a demo that is gone was left"; exit 1
fi
if [ ! -d "$base/quelmor-demo-$$-DeF456" ]; then
    echo "the directory of a running process was removed"; exit 1
fi
echo "the demo ended on SIGTERM and cleaned up"
