#!/usr/bin/env bash
# What the Orca screen reader speaks while a blind user edits in felm, from Orca's debug
# log: a private X server, session bus and accessibility bus, Orca started beside felm on a
# file whose first paragraph wraps, the keys of a short edit sent with xdotool. Not part
# of ./test (Orca is a large package and its speech changes with its version); run it by
# hand after changing what screen readers are told:
#   scripts/orca-speech.sh build-test/felm      (installs Debian's orca when missing)
# Prints one line per key: the key, then what Orca said for it.
set -euo pipefail
if [ -z "${FELM_E2E_SESSION_BUS:-}" ]; then
    command -v orca >/dev/null || {
        sudo=()
        [ "$(id -u)" -eq 0 ] || sudo=(sudo)
        DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq \
            --no-install-recommends orca >/dev/null
    }
    FELM_E2E_SESSION_BUS=1 exec dbus-run-session -- bash "$0" "$1" "$(mktemp -d)"
fi
# shellcheck source-path=SCRIPTDIR source=../tests/e2e/lib.sh
source "$(dirname "$(realpath "$0")")/../tests/e2e/lib.sh"
log=$e2e_work/orca.log

/usr/libexec/at-spi-bus-launcher --launch-immediately >"$e2e_work/at-spi.log" 2>&1 &
e2e_pids+=("$!")
wait_until 10 sh -c 'dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress >/dev/null 2>&1' || fail "no accessibility bus"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 GSETTINGS_BACKEND=memory HOME=$e2e_work/home
mkdir -p "$HOME" "$e2e_work/files"
start_display
python3 - "$e2e_work/files/text.txt" <<'PY'
import sys
lines = [" ".join(["слово", "word", "текст"] * 30), "вторая строка", "third line"]
with open(sys.argv[1], "w", encoding="utf-8", newline="\r\n") as out:
    out.write("\n".join(lines))
PY
orca --replace --user-prefs "$e2e_work/prefs" --debug-file "$log" >"$e2e_work/orca.out" 2>&1 &
e2e_pids+=("$!")
sleep 6  # Orca says nothing until it sees a window: it is ready when felm's appears
start_felm "$e2e_work/files" text.txt
sleep 3
grep -a -q "SPEECH OUTPUT" "$log" || fail "Orca said nothing about felm's window"

# Orca's log is written in blocks, late: each key's speech is found by the times Orca stamps
# on it, between the key and the next one.
labels=()
times=()
press() {
    labels+=("$1")
    times+=("$(date +%H:%M:%S.%6N)")
    shift
    "$@"
    sleep 2
}
key() { xdotool key --clearmodifiers "$@"; }
press Ctrl+Home key ctrl+Home
press Down key Down
press Down key Down
press 'type abc' xdotool type --delay 300 abc
press Backspace key BackSpace
press Delete key Delete
press Shift+Right key shift+Right
press Left key Left
press 'Shift+Right x3' key shift+Right shift+Right shift+Right
press 'type X' xdotool type X
press 'Shift+Right x2, Ctrl+X' key shift+Right shift+Right ctrl+x
press Ctrl+V key ctrl+v
press Ctrl+Z key ctrl+z
press Enter key Return
press PageDown key Next
press Ctrl+End key ctrl+End
sleep 5
times+=("99")
for i in "${!labels[@]}"; do
    printf '%-22s ' "${labels[i]}"
    grep -a "SPEECH OUTPUT" "$log" |
        awk -v from="${times[i]}" -v to="${times[i + 1]}" '$1 >= from && $1 < to' |
        sed -e "s/.*SPEECH OUTPUT: //" -e "s/ *{[^}]*}//" | tr '\n' ' '
    echo
done
