#!/usr/bin/env bash
# Installs the Debian 12 packages Quelmor needs, by level:
#   scripts/setup.sh run       build and run the program (scripts/run.sh)
#   scripts/setup.sh package   that, and what the Debian package is made with (scripts/package.sh)
#   scripts/setup.sh windows   the Windows cross build and wine, 64-bit and (scripts/wine32.sh,
#                              made once per machine in a cache folder) 32-bit
#                              (scripts/build-windows.sh, scripts/test-windows.sh)
#   scripts/setup.sh check     what building and running needs, and what the tests, benchmarks,
#                              sanitizers, fuzzing and style checks need (scripts/check.sh)
#   scripts/setup.sh test      all of it, with the package checks and the Windows build
#                              (scripts/test.sh); the default
# Only what is missing is installed; needs root (or sudo) only then. One package per line.
# Another apt running (a desktop's unattended upgrades) is waited for, up to 10 minutes, instead
# of failing at once.
set -euo pipefail

run_packages=(
    build-essential
    cmake
    ninja-build
    pkg-config
    qt6-base-dev
    qt6-base-dev-tools
    qt6-qpa-plugins
    libgl-dev
    libevdev-dev
    libudev-dev
    libxcb1-dev
    fonts-liberation2
    libmosquitto-dev
    nlohmann-json3-dev
    cmark-gfm
)

package_packages=(
    librsvg2-bin
    dpkg-dev
    file
)

test_packages=(
    libgtest-dev
    libgmock-dev
    libbenchmark-dev
    clang
    libclang-rt-14-dev
    clang-tidy
    clang-format
    ccache
    xvfb
    xauth
    lintian
    appstream
    desktop-file-utils
    man-db
    systemd
    mosquitto
    mosquitto-clients
    prometheus
    curl
    chromium
    chromium-driver
)

# The Windows build and its tests under wine: MinGW-w64 (posix threads; 64-bit, and 32-bit for
# the build for older Windows), GoogleTest's sources to
# build it for Windows, nlohmann/json's headers for the peer reader's JSON, wine to run the
# programs (with its own fonts: "MS Sans Serif" and the title-bar symbols), Xvfb for their
# windows, nsis for the installer, zip and unzip for the archive, cmark-gfm for the manual;
# qemu-user-static to run the 32-bit wine (this kernel may run no 32-bit code; scripts/wine32.sh
# fetches that wine itself, never as an i386 architecture of the system's dpkg).
windows_packages=(
    build-essential
    cmake
    ninja-build
    g++-mingw-w64-x86-64-posix
    g++-mingw-w64-i686-posix
    googletest
    nlohmann-json3-dev
    wine
    wine64
    fonts-wine
    xvfb
    xauth
    nsis
    zip
    unzip
    cmark-gfm
    qemu-user-static
)

level=${1:-test}
case $level in
    run) packages=("${run_packages[@]}") ;;
    package) packages=("${run_packages[@]}" "${package_packages[@]}") ;;
    windows) packages=("${windows_packages[@]}") ;;
    check) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
    test)
        packages=("${run_packages[@]}" "${package_packages[@]}" "${test_packages[@]}"
            "${windows_packages[@]}")
        ;;
    *)
        echo "usage: scripts/setup.sh [run|package|windows|check|test]" >&2
        exit 2
        ;;
esac

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

# The 32-bit wine, after the packages (it needs qemu-user-static), at the levels with Windows;
# QUELMOR_WINE32=0 leaves it out (scripts/test-windows.sh then runs no 32-bit tests).
wine32() {
    case $level in
        windows | test)
            if [ "${QUELMOR_WINE32:-1}" != 0 ]; then
                bash "$(dirname "$0")/wine32.sh"
            fi
            ;;
    esac
}

if [ ${#missing[@]} -eq 0 ]; then
    wine32
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
# apt-get waits for dpkg's lock by itself, given a time...
lock_wait=(-o DPkg::Lock::Timeout=600)
# ... but not for the package lists' lock, which another apt holds while it updates them: the
# update is tried again every 10 s while that lock is what it fails on.
update_lists() {
    local log
    log=$(mktemp)
    for _ in $(seq 60); do
        if "${sudo_cmd[@]}" env LC_ALL=C apt-get "${lock_wait[@]}" update -qq 2>"$log"; then
            rm -f "$log"
            return 0
        fi
        grep -q "Could not get lock" "$log" || break
        echo "Waiting for another apt to finish with the package lists" >&2
        sleep 10
    done
    cat "$log" >&2
    rm -f "$log"
    return 1
}
update_lists
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get "${lock_wait[@]}" install -y -qq \
    --no-install-recommends "${missing[@]}"
wine32
