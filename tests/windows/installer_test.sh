#!/usr/bin/env bash
# The packages: the zip holds the program, the demo, the peer reader and the manual; the per-user
# installer, run silently in this run's wine prefix, puts them under the user's local application
# data with Start-menu shortcuts to the program (started in its own folder) and the demo; the
# silent uninstall takes them away and leaves the user's settings file.
# Usage: installer_test.sh SOURCE_DIR BUILD_DIR [WINE [SECONDS]]: the build's wine (the 32-bit
# build's is scripts/wine32-run.sh) and the bound on each of its runs (60 s).
set -euo pipefail
source_dir=$1
build_dir=$2
wine=${3:-wine}
limit=${4:-60}

packages=$(bash "$source_dir/scripts/package-windows.sh" "$build_dir")
zip_file=$(grep '\.zip$' <<<"$packages")
setup=$(grep 'setup\.exe$' <<<"$packages")
listing=$(unzip -l "$zip_file")
grep -q ' Quelmor/quelmor\.exe$' <<<"$listing" || { echo "zip: no quelmor.exe"; exit 1; }
grep -q ' Quelmor/quelmor-peer-reader\.exe$' <<<"$listing" || { echo "zip: no reader"; exit 1; }
grep -q ' Quelmor/quelmor-demo\.exe$' <<<"$listing" || { echo "zip: no demo"; exit 1; }
grep -q ' Quelmor/README\.html$' <<<"$listing" || { echo "zip: no manual"; exit 1; }

unix_of() { # the unix path of a folder the wine shell names
    local folder
    folder=$(timeout "$limit" "$wine" cmd /c echo "$1" 2>/dev/null | tr -d '\r')
    timeout "$limit" "$wine" winepath -u "$folder" 2>/dev/null
}
local_data=$(unix_of '%LOCALAPPDATA%')
roaming=$(unix_of '%APPDATA%')
home="$local_data/Programs/Quelmor"
shortcut="$roaming/Microsoft/Windows/Start Menu/Programs/Quelmor.lnk"
demo_shortcut="$roaming/Microsoft/Windows/Start Menu/Programs/Quelmor demo.lnk"

timeout "$limit" "$wine" "$setup" /S
for f in quelmor.exe quelmor-demo.exe quelmor-peer-reader.exe README.html uninstall.exe; do
    [ -s "$home/$f" ] || { echo "not installed: $home/$f"; exit 1; }
done
[ -f "$shortcut" ] || { echo "no shortcut: $shortcut"; exit 1; }
[ -f "$demo_shortcut" ] || { echo "no shortcut: $demo_shortcut"; exit 1; }
# The shortcut's working folder is the program's own, where its settings file is written.
lines=$(strings -el "$shortcut")
grep -qx -- '.\?C:\\users\\[^\\]*\\AppData\\Local\\Programs\\Quelmor' <<<"$lines" ||
    { echo "the shortcut does not start the program in its folder"; strings -el "$shortcut"; exit 1; }

printf '[Sensors]\r\na1=0.00125\r\n' >"$home/Quelmor.ini"
timeout "$limit" "$wine" "$home/uninstall.exe" /S
# The uninstaller goes on from a copy of itself and deletes one file after another: wait until
# the last of them, the uninstaller, is gone, within bounds.
for _ in $(seq 600); do
    [ -e "$home/uninstall.exe" ] || break
    sleep 0.1
done
for f in quelmor.exe quelmor-demo.exe quelmor-peer-reader.exe README.html uninstall.exe; do
    [ ! -e "$home/$f" ] || { echo "$f still installed after the uninstall"; exit 1; }
done
[ ! -e "$shortcut" ] && [ ! -e "$demo_shortcut" ] || { echo "a shortcut stayed"; exit 1; }
[ -f "$home/Quelmor.ini" ] || { echo "the uninstall took the settings file"; exit 1; }
rm -rf "$home"
echo "installer: PASSED"
