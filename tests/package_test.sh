#!/usr/bin/env bash
# The Debian package: built from a release build of its own (never the sanitizer build the
# other tests use), with what it must hold, clean under lintian, its AppStream data valid;
# then, as root, installed with apt, run, and purged again without a trace.
# Run as:  bash package_test.sh SOURCE_DIR PACKAGE_BUILD_DIR
set -euo pipefail
export LC_ALL=C.UTF-8
source_dir=$1
build=$2
scratch=$(mktemp -d "${TMPDIR:-/tmp}/felm-package.XXXXXX")
cleanup=("rm -rf '$scratch'")
trap 'for step in "${cleanup[@]}"; do eval "$step" || true; done' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# A release build without sanitizers; the folder stays between runs, so a later run only
# rebuilds what changed.
cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DFELM_SANITIZE=OFF \
    -DFELM_WERROR=OFF -DFELM_TESTS=OFF -DFELM_BENCH=OFF -DFELM_FUZZ=OFF >/dev/null
rm -f "$build"/felm_*.deb
cmake --build "$build" --target package >"$scratch/package.log" 2>&1 ||
    { cat "$scratch/package.log" >&2; fail "the package target failed"; }

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
arch=$(dpkg --print-architecture)
deb=$build/felm_${version}_${arch}.deb
[ -f "$deb" ] || fail "no $(basename "$deb") after the package target: $(ls "$build")"
echo "built $(basename "$deb"), $(stat -c %s "$deb") bytes"

field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = felm ] || fail "Package is \"$(field Package)\""
[ "$(field Version)" = "$version" ] || fail "Version is \"$(field Version)\", not $version"
[ "$(field Architecture)" = "$arch" ] || fail "Architecture is \"$(field Architecture)\""
# Computed from the binary: the Qt libraries it links, and no sanitizer runtime.
depends=$(field Depends)
echo "Depends: $depends"
for library in libc6 libstdc++6 libqt6widgets6 libqt6gui6 libqt6core6 libuchardet0 libacl1; do
    [[ ", $depends" == *", $library "* ]] || fail "Depends lacks $library"
done
[[ "$depends" != *libasan* && "$depends" != *libubsan* ]] || fail "Depends names a sanitizer"
# Installed with the package by default, left out on request: Wayland without XWayland.
recommends=$(field Recommends)
[[ ", $recommends," == *", qt6-wayland,"* ]] || fail "Recommends lacks qt6-wayland: $recommends"

# Exactly these files, each where Debian and the desktop look for it.
expected="./usr/bin/felm
./usr/share/applications/felm.desktop
./usr/share/doc/felm/changelog.gz
./usr/share/doc/felm/copyright
./usr/share/icons/hicolor/256x256/apps/felm.png
./usr/share/icons/hicolor/32x32/apps/felm.png
./usr/share/icons/hicolor/scalable/apps/felm.svg
./usr/share/man/man1/felm.1.gz
./usr/share/man/ru/man1/felm.1.gz
./usr/share/metainfo/felm.metainfo.xml"
files=$(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep -v '/$' | sort)
[ "$files" = "$expected" ] || fail "the package holds
$files
instead of
$expected"

root=$scratch/root
dpkg-deb --extract "$deb" "$root"
binary=$root/usr/bin/felm
file -b "$binary" | grep -q ', stripped' || fail "felm is not stripped: $(file -b "$binary")"
! nm -D "$binary" | grep -q '__asan\|__ubsan' || fail "felm is a sanitizer build"
[ "$("$binary" --version)" = "ФЕЛМ $version" ] || fail "felm --version prints \"$("$binary" --version)\""

# Hardened as Debian hardens its packages, read from the binary as hardening-check reads it:
# a position-independent executable, the GOT read-only and bound at load (relro, bindnow),
# the stack protector's canary check, fortified libc calls. Stack-clash protection leaves no
# mark in a binary: every compile of the program's own code must have had the flag.
readelf -hW "$binary" | grep -q 'Type: *DYN' || fail "felm is not a position-independent executable"
readelf -lW "$binary" | grep -q 'GNU_RELRO' || fail "felm has no RELRO segment"
readelf -dW "$binary" | grep -q 'BIND_NOW\|FLAGS_1.*NOW' || fail "felm is not bound at load (-z now)"
symbols=$(nm -D "$binary")
grep -q ' __stack_chk_fail' <<<"$symbols" || fail "felm has no stack protector"
grep -qE ' __[a-z0-9_]+_chk(@|$)' <<<"$symbols" || fail "felm calls no fortified libc function"
compiles=$(grep -c '"command": .*/\(textcore\|vcl\|forms\|felm\)\.dir/' "$build/compile_commands.json" || true)
[ "$compiles" -gt 0 ] || fail "no compile of the program in $build/compile_commands.json"
unprotected=$(grep '"command": .*/\(textcore\|vcl\|forms\|felm\)\.dir/' "$build/compile_commands.json" |
    grep -vc -- '-fstack-clash-protection' || true)
[ "$unprotected" -eq 0 ] || fail "$unprotected compiles of felm lack -fstack-clash-protection"
echo "hardened: PIE, RELRO, BIND_NOW, stack protector, fortify; stack-clash protection in $compiles compiles"

# The version comes from project() alone: the changelog and the AppStream release carry it.
zcat "$root/usr/share/doc/felm/changelog.gz" | head -1 | grep -qF "felm ($version) " ||
    fail "the changelog starts \"$(zcat "$root/usr/share/doc/felm/changelog.gz" | head -1)\""
metainfo=$root/usr/share/metainfo/felm.metainfo.xml
grep -q "<release version=\"$version\" date=\"[0-9]\{4\}-[0-9][0-9]-[0-9][0-9]\"" "$metainfo" ||
    fail "the AppStream data has no release $version with a date"
head -1 "$root/usr/share/doc/felm/copyright" |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
    fail "the copyright file is not in the machine-readable format"

# Each manual page renders without a warning from man or groff (lintian runs the same check),
# and has its sections in its own language.
for page in man1/felm.1.gz:SYNOPSIS ru/man1/felm.1.gz:СИНТАКСИС; do
    path=$root/usr/share/man/${page%%:*}
    warnings=$(MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l "$path" 2>&1 >/dev/null)
    [ -z "$warnings" ] || fail "${page%%:*} has warnings: $warnings"
    MANWIDTH=80 man -E UTF-8 -l "$path" 2>/dev/null | grep -q "^${page#*:}" ||
        fail "${page%%:*} has no ${page#*:} section"
done

lintian --version
# --fail-on: errors and warnings fail; the informational tags are shown for the record.
lintian --display-info --fail-on error,warning "$deb" || fail "lintian"

# The one AppStream finding kept: the component id is the desktop file's, "felm", not a
# reverse domain name, because the project owns no domain to build one from (an id must
# name an existing domain, and once published it must never change); it is shown as
# information, and nothing else may be reported.
validate() {
    local report
    report=$(appstreamcli "$1" --no-net --explain --override=cid-desktopapp-is-not-rdns=info \
        "$2" 2>&1) || { echo "$report" >&2; fail "appstreamcli $1 $2"; }
    echo "$report"
    ! grep -q '^ *[EW]:' <<<"$report" || fail "appstreamcli $1 reports errors or warnings: $2"
}
# The whole tree, so that the desktop entry the data launches is checked to be there too.
validate validate-tree "$root"
# The form with a screenshot, for when the picture has a web address to be published at.
cmake -DPROJECT_SOURCE_DIR="$source_dir" -DPROJECT_VERSION="$version" \
    -DFELM_RELEASE_DATE=2026-01-01 -DFELM_SCREENSHOT_URL=https://felm.invalid/screenshot.png \
    -DFELM_METAINFO_OUTPUT="$scratch/with-screenshot.metainfo.xml" \
    -P "$source_dir/packaging/Metainfo.cmake"
grep -q '<image type="source" width="[1-9][0-9]*" height="[1-9][0-9]*">' \
    "$scratch/with-screenshot.metainfo.xml" || fail "the screenshot has no size"
validate validate "$scratch/with-screenshot.metainfo.xml"

# Installing into this machine needs root, and must not disturb a felm that is there.
if [ "$(id -u)" -ne 0 ]; then
    echo "not root: the package is not installed here (the checks above passed)"
    exit 0
fi
if dpkg-query -W felm >/dev/null 2>&1; then
    echo "dpkg already knows a felm package here: left alone, not installed over"
    exit 0
fi
for path in $files; do
    [ ! -e "/${path#./}" ] || { echo "/${path#./} exists: not installing over it"; exit 0; }
done
# The folders the package brings, so that after the purge none of those may be left either.
new_folders=()
for folder in $(dpkg-deb --fsys-tarfile "$deb" | tar -t | grep '/$' | sed 's|^\./|/|; s|/$||'); do
    [ -n "$folder" ] && [ ! -e "$folder" ] && new_folders+=("$folder")
done

apt_get() {
    DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=300 -y -q "$@"
}
cleanup+=("dpkg-query -W felm >/dev/null 2>&1 && apt_get purge felm >/dev/null")
apt_get install "$deb" >"$scratch/install.log" 2>&1 ||
    { cat "$scratch/install.log" >&2; fail "apt-get install $deb"; }
echo "installed: $(dpkg-query -W -f='${Package} ${Version} ${Status}' felm)"

[ "$(command -v felm)" = /usr/bin/felm ] || fail "felm on PATH is \"$(command -v felm)\""
[ "$(felm --version)" = "ФЕЛМ $version" ] || fail "installed felm --version: $(felm --version)"
entry=/usr/share/applications/felm.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the installed entry"
grep -qx 'Categories=.*TextEditor;.*' "$entry" || fail "the entry is not among the text editors"
icon=$(sed -n 's/^Icon=//p' "$entry")
for size in 32x32 256x256; do
    [ -f "/usr/share/icons/hicolor/$size/apps/$icon.png" ] || fail "no $size icon \"$icon\""
done
if command -v update-desktop-database >/dev/null; then
    # The desktop's own trigger listed the entry for plain text files.
    grep -q '^text/plain=.*felm\.desktop' /usr/share/applications/mimeinfo.cache ||
        fail "the desktop database does not offer felm for text/plain"
fi
[ "$(man -w felm)" = /usr/share/man/man1/felm.1.gz ] || fail "man -w felm: $(man -w felm)"
[ "$(man -L ru -w felm)" = /usr/share/man/ru/man1/felm.1.gz ] ||
    fail "man -L ru -w felm: $(man -L ru -w felm)"
man -L ru -P cat felm 2>/dev/null | grep -q '^НАЗВАНИЕ' || fail "man -L ru felm shows no page"

apt_get purge felm >"$scratch/purge.log" 2>&1 ||
    { cat "$scratch/purge.log" >&2; fail "apt-get purge felm"; }
! dpkg-query -W felm >/dev/null 2>&1 || fail "dpkg still knows felm after the purge"
left=()
for path in $files; do
    [ ! -e "/${path#./}" ] || left+=("/${path#./}")
done
for folder in "${new_folders[@]}"; do
    [ ! -e "$folder" ] || left+=("$folder/")
done
compgen -G '/var/lib/dpkg/info/felm.*' >/dev/null && left+=(/var/lib/dpkg/info/felm.*)
if [ -f /usr/share/applications/mimeinfo.cache ] &&
    grep -q 'felm\.desktop' /usr/share/applications/mimeinfo.cache; then
    left+=("felm.desktop in mimeinfo.cache")
fi
[ ${#left[@]} -eq 0 ] || fail "left after the purge: ${left[*]}"
echo "purged: none of its ${#new_folders[@]} new folders and $(wc -l <<<"$files") files is left"
