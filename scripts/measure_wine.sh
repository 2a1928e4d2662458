#!/usr/bin/env bash
# The Windows program without a joystick next to a bare Win32 window (a menu bar and a line of
# text), each run alone under wine in a private prefix on a virtual X display for a while: the
# wake-ups a second of all the program's threads, its CPU and the wine server's, and its private
# memory (Private_Clean + Private_Dirty from smaps_rollup), for quelmor.exe as built and
# stripped as the packages ship it.
# Usage: scripts/measure_wine.sh [seconds] [windows build dir]   (needs wine, xvfb-run, strip)
# Not a test: it measures, it does not judge. Run it on a quiet machine.
set -euo pipefail
seconds=${1:-60}
build=${2:-build-windows}
for exe in quelmor.exe tools/win32_floor/quelmor-win32-floor.exe; do
    [ -f "$build/$exe" ] || { echo "measure_wine.sh: $build/$exe is missing; build it first" >&2; exit 1; }
done
scratch=$(mktemp -d)
trap 'WINEPREFIX="$scratch/prefix" wineserver -k 2>/dev/null || true; rm -rf "$scratch"' EXIT
export WINEPREFIX="$scratch/prefix" WINEDEBUG=-all
cp "$build/quelmor.exe" "$scratch/quelmor.exe"
cp "$build/quelmor.exe" "$scratch/quelmor-stripped.exe"
x86_64-w64-mingw32-strip "$scratch/quelmor-stripped.exe"
cp "$build/tools/win32_floor/quelmor-win32-floor.exe" "$scratch/floor.exe"
mkdir "$scratch/work"

cat >"$scratch/measure.sh" <<'INNER'
#!/usr/bin/env bash
set -euo pipefail
seconds=$1 scratch=$2
wineboot -i >/dev/null 2>&1
wineserver -w
switches() { cat /proc/"$1"/task/*/status 2>/dev/null | awk '/ctxt_switches/ {s += $2} END {print s + 0}'; }
cpu() { awk '{print $14 + $15}' /proc/"$1"/stat; }
private() { awk '/^Private_(Clean|Dirty)/ {s += $2} END {print s}' /proc/"$1"/smaps_rollup; }
for name in floor quelmor quelmor-stripped; do
    (cd "$scratch/work" && exec wine "$scratch/$name.exe") >/dev/null 2>&1 &
    sleep 15 # wine's start-up and the window's are not the steady state
    pid=$(pgrep -nf "$scratch/$name[.]exe")
    server=$(pgrep -n wineserver)
    s0=$(switches "$pid") c0=$(cpu "$pid") w0=$(cpu "$server")
    sleep "$seconds"
    s1=$(switches "$pid") c1=$(cpu "$pid") w1=$(cpu "$server")
    kib=$(private "$pid")
    kill "$pid"
    wineserver -w
    awk -v n="$name" -v s="$seconds" -v sw=$((s1 - s0)) -v c=$((c1 - c0)) -v w=$((w1 - w0)) \
        -v hz="$(getconf CLK_TCK)" -v kib="$kib" 'BEGIN {
        printf "%-17s %7.1f wake-ups/s  CPU %.3f %%  wine server %.3f %%  private %d KiB\n",
            n, sw / s, 100 * c / hz / s, 100 * w / hz / s, kib }' | tee -a "$scratch/results"
done
INNER
chmod +x "$scratch/measure.sh"
echo "Three runs of $seconds s under wine (about $((3 * (seconds + 17))) s in all) ..."
xvfb-run -a "$scratch/measure.sh" "$seconds" "$scratch"
awk '{ kib[$1] = $(NF - 1) } END {
    printf "private memory against the floor: %.2f x as built, %.2f x stripped\n",
        kib["quelmor"] / kib["floor"], kib["quelmor-stripped"] / kib["floor"] }' "$scratch/results"
