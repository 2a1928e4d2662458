#!/usr/bin/env bash
# Installs the Debian 12 packages that Quelmor needs to build, test and run.
# Only what is missing is installed; needs root (or sudo) only then.
set -euo pipefail

packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-qpa-plugins libgl-dev
    libsdl2-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    xvfb xauth
    fonts-liberation2
    # The Windows build and its tests under wine: MinGW-w64 (posix threads), GoogleTest's
    # sources to build it for Windows, wine to run the programs (with its own fonts: "MS Sans
    # Serif" and the title-bar symbols), nsis for the installer, zip and unzip for the archive.
    g++-mingw-w64-x86-64-posix googletest wine wine64 fonts-wine ccache nsis zip unzip
)

missing=()
for p in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
        missing+=("$p")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi
"${sudo_cmd[@]}" apt-get update -qq
DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
