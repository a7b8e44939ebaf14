#!/usr/bin/env bash
# Installs the package on a clean, minimal Debian 12 made for the purpose (debootstrap into a
# scratch folder, from the machine's own Debian mirror), runs it, and removes it again: shows
# that `apt install ./felm_….deb` pulls in all it needs and that nothing is left afterwards.
# Takes some minutes and downloads the base system and Qt, so it is not part of ./test.
# Run as root:  packaging/check-clean-root.sh BUILD/felm_VERSION_ARCH.deb [MIRROR]
set -euo pipefail
export LC_ALL=C.UTF-8
deb=$(realpath "$1")
mirror=${2:-http://deb.debian.org/debian}
[ "$(id -u)" -eq 0 ] || { echo "needs root (debootstrap, chroot)" >&2; exit 1; }
command -v debootstrap >/dev/null || { echo "needs debootstrap (apt-get install debootstrap)" >&2; exit 1; }

root=$(mktemp -d "${TMPDIR:-/var/tmp}/felm-clean-root.XXXXXX")
before=$(mktemp)
cleanup() {
    mountpoint -q "$root/proc" && umount "$root/proc"
    rm -rf --one-file-system "$root" "$before" "$root.log"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
in_root() { chroot "$root" env DEBIAN_FRONTEND=noninteractive LC_ALL=C.UTF-8 "$@"; }

echo "debootstrap --variant=minbase bookworm into $root from $mirror"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.log" 2>&1 ||
    { tail -20 "$root.log" >&2; fail "debootstrap"; }
mount -t proc proc "$root/proc"
# No services are started inside (there is no init to start them with).
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
cat >"$root/etc/apt/sources.list" <<EOF
deb $mirror bookworm main
deb $mirror bookworm-updates main
deb http://deb.debian.org/debian-security bookworm-security main
EOF
in_root apt-get update -qq
in_root dpkg-query -W -f='${Package}\n' | sort >"$before"
cp "$deb" "$root/tmp/"
package=/tmp/$(basename "$deb")

echo "apt-get install $package"
in_root apt-get install -y -q "$package" >"$root/tmp/install.log" ||
    { cat "$root/tmp/install.log" >&2; fail "apt-get install"; }
grep -E 'newly installed|^Need to get' "$root/tmp/install.log" || true
echo "packages added: $(($(in_root dpkg-query -W -f='${Package}\n' | wc -l) - $(wc -l <"$before")))"
version=$(in_root felm --version) || fail "felm --version"
echo "felm --version: $version"
[ "$version" = "ФЕЛМ $(dpkg-deb --field "$deb" Version)" ] || fail "unexpected version"
for path in /usr/share/applications/felm.desktop /usr/share/icons/hicolor/256x256/apps/felm.png \
    /usr/share/man/man1/felm.1.gz /usr/share/man/ru/man1/felm.1.gz \
    /usr/share/metainfo/felm.metainfo.xml /usr/share/doc/felm/copyright; do
    [ -f "$root$path" ] || fail "$path is missing"
done
# Every library the program needs is there: the dynamic loader finds them all.
! in_root ldd /usr/bin/felm | grep 'not found' || fail "libraries missing"
# Qt's platform plugin for X11 loads (the offscreen one needs no display): the program starts.
in_root env QT_QPA_PLATFORM=offscreen timeout 5 felm >/dev/null 2>&1 && status=0 || status=$?
[ "$status" -eq 124 ] || fail "felm did not keep running under the offscreen platform (status $status)"
echo "felm ran under QT_QPA_PLATFORM=offscreen until stopped"

echo "apt-get purge --autoremove felm"
in_root apt-get purge --autoremove -y -q felm >/dev/null
in_root dpkg-query -W -f='${Package}\n' | sort | diff "$before" - ||
    fail "the packages differ from before the install"
left=$(cd "$root" && find . -xdev \( -path ./tmp -o -path ./proc \) -prune -o -iname '*felm*' -print)
[ -z "$left" ] || fail "left behind: $left"
echo "clean Debian 12: installed, ran, purged; the package list is as before, no felm file left"
