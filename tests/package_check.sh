#!/usr/bin/env bash
# Checks a built Debian package: it holds the programs, the launcher, the manual pages, the
# desktop entries, every icon size, the AppStream metadata, copyright, changelog and the manual
# (a standalone web page), and nothing
# of the tests, benchmarks or other tools; its programs are stripped and run as unpacked; its
# dependencies came from dpkg-shlibdeps; lintian finds no error; the metadata it carries
# validates; its manual pages and metadata name the package's version.
# Usage: package_check.sh PACKAGE.deb
set -uo pipefail
deb=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}

echo "== contents of $(basename "$deb")"
dpkg-deb -c "$deb" | awk '{print $NF}' | sed 's|^\./|/|; s|/$||' | sort >"$tmp/contents"
expected=(
    /usr/bin/quelmor
    /usr/bin/quelmor-launch
    /usr/bin/quelmor-demo
    /usr/bin/quelmor-peer-reader
    /usr/bin/quelmor-monitor
    /usr/share/man/man1/quelmor.1.gz
    /usr/share/man/man1/quelmor-launch.1.gz
    /usr/share/man/man1/quelmor-demo.1.gz
    /usr/share/man/man1/quelmor-peer-reader.1.gz
    /usr/share/man/man1/quelmor-monitor.1.gz
    /usr/share/applications/quelmor.desktop
    /usr/share/quelmor/autostart/quelmor.desktop
    /usr/share/applications/quelmor-monitor.desktop
    /usr/share/quelmor/autostart/quelmor-monitor.desktop
    /usr/lib/systemd/user/quelmor-monitor.service
    /usr/share/metainfo/org.example.dravent.quelmor.metainfo.xml
    /usr/share/icons/hicolor/scalable/apps/quelmor.svg
    /usr/share/icons/hicolor/scalable/apps/quelmor-monitor.svg
    /usr/share/doc/quelmor/copyright
    /usr/share/doc/quelmor/changelog.Debian.gz
    /usr/share/doc/quelmor/README.html
    /usr/lib/udev/rules.d/70-quelmor-gameport.rules
)
sizes=(16 22 24 32 48 64 128 256)
for size in "${sizes[@]}"; do
    expected+=("/usr/share/icons/hicolor/${size}x${size}/apps/quelmor.png"
        "/usr/share/icons/hicolor/${size}x${size}/apps/quelmor-monitor.png")
done
for path in "${expected[@]}"; do
    grep -qxF "$path" "$tmp/contents" || fail "missing $path"
done
# Only what was listed, and the directories leading to it.
for path in $(cat "$tmp/contents"); do
    case " ${expected[*]} " in
        *" $path "*) continue ;;
    esac
    printf '%s\n' "${expected[@]}" | grep -q "^$path/" || fail "unexpected $path"
done

dpkg-deb -x "$deb" "$tmp/root"
for program in quelmor quelmor-demo quelmor-peer-reader quelmor-monitor; do
    file -b "$tmp/root/usr/bin/$program" | grep -q ', stripped' || fail "$program is not stripped"
done
# The unpacked launcher finds the program beside it; --version needs no display.
version=$(dpkg-deb -f "$deb" Version)
out=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$tmp" \
    "$tmp/root/usr/bin/quelmor-launch" --version 2>&1) || fail "quelmor-launch --version failed"
[ "$out" = "quelmor ${version%-*}" ] || fail "quelmor-launch --version said \"$out\""
# The manual "Website" opens: a standalone page, its pictures inside it.
manual="$tmp/root/usr/share/doc/quelmor/README.html"
if [ -f "$manual" ]; then
    head -1 "$manual" | grep -qx '<!DOCTYPE html>' || fail "the manual is no HTML page"
    grep -q '<meta charset="utf-8">' "$manual" || fail "the manual names no character set"
    grep -q "<title>Quelmor ${version%-*} manual</title>" "$manual" || fail "the manual's title"
    grep -q '<img src="data:image/png;base64,' "$manual" || fail "the manual shows no picture"
    ! grep -Eq '(src|href)="docs/' "$manual" || fail "the manual links into the source tree"
fi
for size in "${sizes[@]}"; do
    file -b "$tmp/root/usr/share/icons/hicolor/${size}x${size}/apps/quelmor.png" |
        grep -q "PNG image data, $size x $size," || fail "icon ${size}x${size} has another size"
done

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
for lib in libqt6widgets6 libevdev2 libudev1 libc6; do
    [[ "$depends" == *"$lib "* ]] || fail "Depends lacks $lib"
done
# Help › Website opens the manual with xdg-open.
[[ "$(dpkg-deb -f "$deb" Recommends)" == *xdg-utils* ]] || fail "Recommends lacks xdg-utils"
# The windows need a platform plugin, which no library's package depends on.
grep -qE '(^|, )qt6-qpa-plugins($|,| )' <<<"$depends" || fail "Depends lacks qt6-qpa-plugins"
# The joysticks are the kernel's event devices: nothing installed pulls SDL.
[[ "$depends" != *sdl* ]] || fail "Depends names SDL"
for program in quelmor quelmor-demo; do
    if ldd "$tmp/root/usr/bin/$program" | grep -i sdl; then
        fail "$program loads SDL"
    fi
done

# The manual pages and the metadata name the version of the package they are in.
for page in "$tmp/root/usr/share/man/man1/"*.1.gz; do
    grep -q "^\.TH .*\"Quelmor ${version%-*}\"" <(zcat "$page") ||
        fail "$(basename "$page") is not at version ${version%-*}"
done
grep -q "<release version=\"${version%-*}\"" "$tmp/root/usr/share/metainfo/"*.xml ||
    fail "the AppStream metadata has no release ${version%-*}"

for entry in "$tmp/root/usr/share/applications/"*.desktop; do
    desktop-file-validate "$entry" || fail "desktop-file-validate $(basename "$entry")"
done
grep -qx "ExecStart=/usr/bin/quelmor-monitor --no-window" \
    "$tmp/root/usr/lib/systemd/user/quelmor-monitor.service" ||
    fail "the monitor's user unit does not start the installed monitor without a window"
appstreamcli validate --no-net "$tmp/root/usr/share/metainfo/"*.xml >"$tmp/appstream" 2>&1 ||
    fail "appstreamcli validate: $(cat "$tmp/appstream")"

echo "== lintian"
lintian --fail-on error --pedantic "$deb" 2>&1 | grep -v 'running with root privileges' |
    tee "$tmp/lintian"
if [ "${PIPESTATUS[0]}" -ne 0 ] || grep -q '^E:' "$tmp/lintian"; then
    fail "lintian reported errors"
fi

if [ "$failures" -ne 0 ]; then
    echo "$failures failed"
    exit 1
fi
echo "package contents, programs, dependencies, metadata and lintian: all as expected"
