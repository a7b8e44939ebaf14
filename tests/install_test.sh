#!/usr/bin/env bash
# `cmake --install` into a fresh prefix lays out what a Linux desktop looks for: the
# program, its menu entry and its icon in the hicolor theme.
# Run as:  bash install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
export LC_ALL=C.UTF-8
build=$1
source_dir=$2
prefix=$(mktemp -d "${TMPDIR:-/tmp}/felm-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null

[ -x "$prefix/bin/felm" ] || fail "bin/felm is missing or not executable"

entry=$prefix/share/applications/felm.desktop
[ -f "$entry" ] || fail "share/applications/felm.desktop is missing"
# The value of KEY in the [Desktop Entry] group.
key() {
    awk -F= -v key="$1" '
        /^\[/ { group = $0; next }
        group == "[Desktop Entry]" && $1 == key { sub(/^[^=]*=/, ""); print; exit }' "$entry"
}
[ "$(key Type)" = Application ] || fail "Type is \"$(key Type)\""
[ "$(key Name)" = ФЕЛМ ] || fail "Name is \"$(key Name)\""
[ "$(key Exec)" = "felm %f" ] || fail "Exec is \"$(key Exec)\""
[ "$(key Icon)" = felm ] || fail "Icon is \"$(key Icon)\""
[ "$(key MimeType)" = "text/plain;" ] || fail "MimeType is \"$(key MimeType)\""
[[ ";$(key Categories)" == *";TextEditor;"* ]] || fail "Categories lack TextEditor"
# The comment is for Russian readers: Cyrillic letters, no Latin ones.
comment=$(key Comment)
grep -qP '\p{Cyrillic}' <<<"$comment" && ! grep -q '[A-Za-z]' <<<"$comment" ||
    fail "Comment is not Russian: \"$comment\""
if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$entry" || fail "desktop-file-validate rejects the entry"
else
    echo "desktop-file-validate not installed; the entry's syntax is not checked"
fi

icons=$prefix/share/icons/hicolor
for size in 32 256; do
    icon=$icons/${size}x${size}/apps/felm.png
    [ -f "$icon" ] || fail "${size}x${size}/apps/felm.png is missing"
    cmp -s "$icon" "$source_dir/icons/felm-$size.png" || fail "$icon is not icons/felm-$size.png"
    [ "$(identify -format '%wx%h' "$icon")" = "${size}x${size}" ] ||
        fail "$icon is $(identify -format '%wx%h' "$icon"), not ${size}x${size}"
done
svg=$icons/scalable/apps/felm.svg
[ -f "$svg" ] || fail "scalable/apps/felm.svg is missing"
cmp -s "$svg" "$source_dir/icons/felm.svg" || fail "$svg is not icons/felm.svg"
grep -q '<svg[^>]*xmlns="http://www.w3.org/2000/svg"' "$svg" || fail "$svg is not an SVG image"
echo "installed into $prefix: $(cd "$prefix" && find . -type f | sort | tr '\n' ' ')"
