#!/usr/bin/env bash
# The built felm's answers that need no window: usage, version and mistakes, with their
# exit statuses and streams, and with no display to connect to (nothing of Qt starts).
# Run as:  bash command_line.sh FELM
set -euo pipefail
export LC_ALL=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
felm=$1
out=$(mktemp -d "${TMPDIR:-/tmp}/felm-cli.XXXXXX")
trap 'rm -rf "$out"' EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# run EXPECTED_STATUS ARGS...: runs felm, keeps its streams in $out/stdout and $out/stderr.
run() {
    local expected=$1 status=0
    shift
    timeout 10 "$felm" "$@" >"$out/stdout" 2>"$out/stderr" </dev/null || status=$?
    [ "$status" -eq "$expected" ] ||
        fail "felm $* exited with $status, not $expected; stderr: $(cat "$out/stderr")"
}

run 0 --help
grep -q '^Использование: felm \[ФАЙЛ\]$' "$out/stdout" || fail "--help: $(cat "$out/stdout")"
[ ! -s "$out/stderr" ] || fail "--help wrote to stderr: $(cat "$out/stderr")"

run 0 --version
[ "$(cat "$out/stdout")" = "ФЕЛМ $(sed -n 's/^project(felm VERSION \([0-9.]*\).*/\1/p' \
    "$(dirname "$0")/../CMakeLists.txt")" ] || fail "--version: $(cat "$out/stdout")"

for args in "--nonsense" "a.txt b.txt" "-platform offscreen"; do
    # shellcheck disable=SC2086  # the words are the arguments
    run 2 $args
    [ ! -s "$out/stdout" ] || fail "felm $args wrote to stdout"
    grep -q '^felm: ' "$out/stderr" || fail "felm $args: no message: $(cat "$out/stderr")"
done

# Help that cannot be written is no success.
status=0
"$felm" --help >/dev/full 2>/dev/null || status=$?
[ "$status" -eq 1 ] || fail "--help into a full device exited with $status"
echo "felm --help, --version and mistakes answer as they should"
