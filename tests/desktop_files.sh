#!/usr/bin/env bash
# The files a desktop reads besides the programs: the menu entries and the autostart examples
# pass desktop-file-validate, the monitor's systemd user unit passes systemd-analyze verify, the AppStream metadata passes appstreamcli (offline), the manual pages
# format without a warning, and every one of them that names a version names the project's; so
# do the release notes and the Debian changelog. The manual pages and the metadata are read as
# the build made them from their templates.
# Usage: desktop_files.sh SOURCE_DIR PACKAGING_BUILD_DIR VERSION
set -uo pipefail
src=$1
made=$2
version=$3
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
log=$(mktemp)
trap 'rm -f "$log"' EXIT

for entry in "$src"/resources/*.desktop; do
    desktop-file-validate "$entry" >"$log" 2>&1 || true
    [ ! -s "$log" ] || fail "desktop-file-validate $(basename "$entry"): $(cat "$log")"
done
for entry in quelmor-monitor.desktop quelmor-monitor-autostart.desktop; do
    grep -qx "Exec=quelmor-monitor" "$src/resources/$entry" || fail "$entry does not start the monitor"
done

# The monitor's user unit: systemd reads it without a complaint (its program replaced by one
# that exists here, as the installed one is not).
unit=$(mktemp -d)
sed 's|^ExecStart=/usr/bin/quelmor-monitor |ExecStart=/bin/true |' \
    "$src/resources/quelmor-monitor.service" >"$unit/quelmor-monitor.service"
grep -q "^ExecStart=/bin/true --no-window$" "$unit/quelmor-monitor.service" ||
    fail "quelmor-monitor.service does not run /usr/bin/quelmor-monitor --no-window"
(cd "$unit" && systemd-analyze verify --man=no "$unit/quelmor-monitor.service") >"$log" 2>&1 ||
    fail "systemd-analyze verify: $(cat "$log")"
[ ! -s "$log" ] || fail "systemd-analyze verify: $(cat "$log")"
rm -rf "$unit"

metainfo=$made/org.example.dravent.quelmor.metainfo.xml
appstreamcli validate --no-net --pedantic "$metainfo" >"$log" 2>&1 ||
    fail "appstreamcli validate: $(cat "$log")"
grep -q "<release version=\"$version\"" "$metainfo" || fail "metainfo: no release $version"

pages=0
for template in "$src"/man/*.1.in; do
    page=$made/man/$(basename "$template" .in)
    pages=$((pages + 1))
    [ -f "$page" ] || {
        fail "$(basename "$page") was not made from its template"
        continue
    }
    LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>"$log" >/dev/null ||
        fail "man $(basename "$page") does not format"
    [ ! -s "$log" ] || fail "man $(basename "$page"): $(cat "$log")"
    grep -q "^\.TH .*\"Quelmor $version\"" "$page" || fail "$(basename "$page"): not version $version"
done

[ "$pages" -gt 0 ] || fail "no manual pages under $src/man"

head -n1 "$src/packaging/changelog" | grep -q "^quelmor ($version-" ||
    fail "packaging/changelog: the newest entry is not version $version"
grep -q "^## \[$version\] - " "$src/CHANGELOG.md" ||
    fail "CHANGELOG.md: no section for version $version"

if [ "$failures" -ne 0 ]; then
    exit 1
fi
echo "desktop entries, AppStream metadata and manual pages are valid and at version $version"
