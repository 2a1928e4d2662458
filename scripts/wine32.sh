#!/usr/bin/env bash
# Makes 32-bit wine usable on this 64-bit machine, once per machine, for the 32-bit Windows tests:
#   scripts/wine32.sh            make it (called by scripts/setup.sh at the windows and test levels)
#   scripts/wine32.sh --root     print the folder of the 32-bit root (after making it)
# The kernel here runs no 32-bit code, so Debian 12's 32-bit wine runs under qemu-i386 (user-mode
# emulation), started by the kernel through binfmt_misc. The packages are Debian's i386 ones,
# fetched with an apt state of our own and unpacked with dpkg -x into a root in a cache folder
# outside the clone; "dpkg --add-architecture i386" is never used: with wine32:i386 installed the
# system's wine prefers the 32-bit loader and 64-bit wine breaks. The root is made again only when
# the package list or the fix-ups below change (a stamp file holds their hash).
# The cache: $QUELMOR_WINE32_CACHE, else /var/cache/quelmor-wine32 for root, else
# $XDG_CACHE_HOME/quelmor-wine32. scripts/wine32-run.sh runs a program with it.
set -euo pipefail

# The i386 packages 32-bit wine needs here, with what they depend on (about 124, 137 MB): the
# loader, the preloader (without it every process spends minutes reserving address space under
# qemu), the X libraries wine opens by name rather than links, TLS, D-Bus, and wine's fonts.
packages=(
    wine32
    wine32-preloader
    libxrender1
    libxi6
    libxrandr2
    libxcursor1
    libxinerama1
    libxcomposite1
    libxfixes3
    libxxf86vm1
    libgnutls30
    libdbus-1-3
    fonts-wine
)
# Changed whenever what is done to the root below changes, so that the stamp no longer matches.
fixups_version=1

cache_dir() {
    if [ -n "${QUELMOR_WINE32_CACHE:-}" ]; then
        echo "$QUELMOR_WINE32_CACHE"
    elif [ "$(id -u)" -eq 0 ]; then
        echo /var/cache/quelmor-wine32
    else
        echo "${XDG_CACHE_HOME:-$HOME/.cache}/quelmor-wine32"
    fi
}
cache=$(cache_dir)
root=$cache/root
stamp=$cache/stamp
want=$(printf '%s\n' "${packages[@]}" "fixups $fixups_version" | sha256sum | cut -d' ' -f1)

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    sudo_cmd=(sudo)
fi

# binfmt_misc: the kernel starts i386 ELF programs with qemu-i386-static. The F flag opens the
# emulator when registering, so that it also works in other mount namespaces (containers,
# bubblewrap) where /usr/bin may not be the same.
register_binfmt() {
    local dir=/proc/sys/fs/binfmt_misc
    if [ ! -e "$dir/register" ]; then
        if ! grep -qw binfmt_misc /proc/filesystems; then
            "${sudo_cmd[@]}" modprobe binfmt_misc >/dev/null 2>&1 || true
        fi
        if ! grep -qw binfmt_misc /proc/filesystems ||
            ! "${sudo_cmd[@]}" mount -t binfmt_misc binfmt_misc "$dir" >/dev/null 2>&1; then
            echo "wine32.sh: no binfmt_misc at $dir (the kernel lacks it or it cannot be mounted): 32-bit Windows programs cannot run here; QUELMOR_WINE32=0 leaves them out" >&2
            return 1
        fi
    fi
    if [ -e "$dir/qemu-i386" ]; then
        if grep -qx enabled "$dir/qemu-i386" && grep -q '^flags:.*F' "$dir/qemu-i386"; then
            return 0
        fi
        # Registered without F (or disabled): made again as needed.
        echo -1 | "${sudo_cmd[@]}" tee "$dir/qemu-i386" >/dev/null
    fi
    # The ELF header of an i386 executable or shared object (class 32, little-endian, machine 3),
    # as qemu's own registrations have it.
    local magic='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
    local mask='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'
    echo ":qemu-i386:M::$magic:$mask:/usr/bin/qemu-i386-static:F" |
        "${sudo_cmd[@]}" tee "$dir/register" >/dev/null
}

make_root() {
    local apt_dir=$cache/apt
    local work=$cache/root.new
    rm -rf "$apt_dir" "$work"
    mkdir -p "$apt_dir/state/lists/partial" "$apt_dir/cache/archives/partial" "$work"
    : >"$apt_dir/state/status"
    # An apt of our own: the system's sources and keys, i386 only, its own lists, cache and an
    # empty list of installed packages (so that everything 32-bit wine needs is fetched). The
    # system's dpkg state is not read nor touched.
    cat >"$apt_dir/apt.conf" <<EOF
APT::Architecture "i386";
APT::Architectures { "i386"; };
APT::Install-Recommends "false";
APT::Sandbox::User "root";
Dir::State "$apt_dir/state";
Dir::State::status "$apt_dir/state/status";
Dir::Cache "$apt_dir/cache";
Debug::NoLocking "true";
EOF
    if [ "$(id -u)" -ne 0 ]; then
        sed -i '/Sandbox/d' "$apt_dir/apt.conf"
    fi
    echo "wine32.sh: fetching Debian's i386 packages of wine into $cache"
    APT_CONFIG=$apt_dir/apt.conf apt-get update -qq
    APT_CONFIG=$apt_dir/apt.conf DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
        --download-only "${packages[@]}" >/dev/null
    local debs=("$apt_dir"/cache/archives/*.deb)
    echo "wine32.sh: unpacking ${#debs[@]} packages"
    for deb in "${debs[@]}"; do
        dpkg -x "$deb" "$work"
    done

    # What the packages' scripts would have done. Wine's user32 needs zlib1.dll as a builtin:
    # libwine's script copies MinGW's zlib marked as one (the mark at byte 64 of the DOS header).
    local zin=$work/usr/i686-w64-mingw32/lib/zlib1.dll
    local zout=$work/usr/lib/i386-linux-gnu/wine/i386-windows/zlib1.dll
    {
        head -c 64 "$zin"
        printf 'Wine builtin DLL'
        head -c 16 /dev/zero
        tail -c +97 "$zin"
    } >"$zout"
    # The loader's cache of the root's libraries, read through QEMU_LD_PREFIX (without it wine
    # does not find FreeType: "Wine cannot find the FreeType font library").
    echo 'include /etc/ld.so.conf.d/*.conf' >"$work/etc/ld.so.conf"
    ldconfig -r "$work"
    # Fonts: the system's, through a configuration of our own. With the root's own fonts and
    # configuration (found first through QEMU_LD_PREFIX) DejaVu replaces Liberation and labels
    # clip; the 32-bit font caches go to a folder of ours instead of the system's. Wine's own
    # fonts stay (usr/share/wine/fonts).
    rm -rf "$work/etc/fonts" "$work/usr/share/fonts" "$work/usr/share/fontconfig"
    mkdir -p "$work/var/cache/quelmor-fontconfig"
    cat >"$cache/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <cachedir>$cache/fontconfig-cache</cachedir>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
</fontconfig>
EOF
    mkdir -p "$cache/fontconfig-cache"

    rm -rf "$root"
    mv "$work" "$root"
    # The downloaded packages are not kept: the root is what is used (the lists are small).
    rm -rf "$apt_dir/cache"
}

if [ "${1:-}" = --root ]; then
    if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
        echo "wine32.sh: the 32-bit wine is not made yet (scripts/wine32.sh)" >&2
        exit 1
    fi
    echo "$root"
    exit 0
fi

if [ ! -x /usr/bin/qemu-i386-static ]; then
    echo "wine32.sh: qemu-user-static is not installed (scripts/setup.sh windows installs it)" >&2
    exit 1
fi
register_binfmt
if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ] && [ -x "$root/usr/lib/wine/wine" ]; then
    exit 0
fi
start=$(date +%s)
mkdir -p "$cache"
make_root
echo "$want" >"$stamp"
echo "wine32.sh: the 32-bit wine is in $root ($(($(date +%s) - start)) s)"
