#!/usr/bin/env bash
# What the Orca screen reader speaks while a blind user edits, from Orca's debug log: a
# private X server, session bus and accessibility bus, Orca started beside the editor on a
# 1 MB file whose second line is a paragraph that wraps, the keys of a short edit sent with
# xdotool. Not part of ./test (Orca is a large package and its speech changes with its
# version); run it by hand after changing what screen readers are told, for felm and for a
# peer on the same file and keys, and compare:
#   scripts/orca-speech.sh build-bench/felm      (installs Debian's orca when missing)
#   scripts/orca-speech.sh featherpad
# Prints one line per key: the key, then what Orca said for it. Orca speaks into its log
# only: no speech server is started.
set -euo pipefail
if [ -z "${FELM_E2E_SESSION_BUS:-}" ]; then
    command -v orca >/dev/null || {
        sudo=()
        [ "$(id -u)" -eq 0 ] || sudo=(sudo)
        DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq \
            --no-install-recommends orca >/dev/null
    }
    program=$(command -v "$1" || echo "$1")
    FELM_E2E_SESSION_BUS=1 exec dbus-run-session -- bash "$0" "$program" "$(mktemp -d)"
fi
# shellcheck source-path=SCRIPTDIR source=../tests/e2e/lib.sh
source "$(dirname "$(realpath "$0")")/../tests/e2e/lib.sh"
log=$e2e_work/orca.log

# The display first: the bus launcher then puts the bus's address on the root window, and
# Qt 5 programs register with the reader only when they find it there.
start_display
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$e2e_work/at-spi.log" 2>&1 &
e2e_pids+=("$!")
wait_until 10 sh -c 'dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
    org.a11y.Bus.GetAddress >/dev/null 2>&1' || fail "no accessibility bus"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 GSETTINGS_BACKEND=memory HOME=$e2e_work/home
export XDG_CONFIG_HOME=$HOME/.config
mkdir -p "$HOME" "$e2e_work/files" "$e2e_work/prefs" "$e2e_work/python"
python3 - "$e2e_work/files/text.txt" <<'PY'
import sys
paragraph = " ".join(["слово", "word", "текст"] * 30)
lines = ["Hello world, second word here.", paragraph, "вторая строка 😊 ещё", "third line"]
i = 0
while sum(len(line.encode()) + 2 for line in lines) < 1_000_000:
    lines.append(f"Line {i} of the long file, some words to make it one megabyte.")
    i += 1
lines.append("the last line")
with open(sys.argv[1], "w", encoding="utf-8", newline="\r\n") as out:
    out.write("\n".join(lines))
PY

# Orca's own settings, away from the user's: speech goes to a server that says nothing (what
# Orca would say is in the log all the same), and the log is written line by line, as it is
# read while Orca runs.
cat >"$e2e_work/python/quietspeech.py" <<'PY'
from orca import speechserver


class SpeechServer(speechserver.SpeechServer):
    server = None

    @staticmethod
    def getFactoryName():
        return "quiet"

    @staticmethod
    def getSpeechServers():
        return [SpeechServer.getSpeechServer()]

    @staticmethod
    def getSpeechServer(info=None):
        if SpeechServer.server is None:
            SpeechServer.server = SpeechServer()
        return SpeechServer.server

    @staticmethod
    def shutdownActiveServers():
        pass

    def getInfo(self):
        return ["quiet", "quiet"]

    def getVoiceFamilies(self):
        return []
PY
cat >"$e2e_work/prefs/user-settings.conf" <<'JSON'
{
  "general": {"speechServerFactory": "quietspeech", "speechServerInfo": null,
              "enableBraille": false, "activeProfile": ["Default", "default"],
              "startingProfile": ["Default", "default"]},
  "profiles": {"default": {"profile": ["Default", "default"],
                           "speechServerFactory": "quietspeech", "enableBraille": false}},
  "keybindings": {},
  "pronunciations": {}
}
JSON
cat >"$e2e_work/prefs/orca-customizations.py" <<'PY'
import orca.debug
if orca.debug.debugFile:
    orca.debug.debugFile.reconfigure(line_buffering=True)
PY
PYTHONPATH=$e2e_work/python orca --user-prefs "$e2e_work/prefs" --debug-file "$log" \
    >"$e2e_work/orca.out" 2>&1 &
e2e_pids+=("$!")
wait_until 20 sh -c "grep -a -q 'SPEECH OUTPUT' '$log' 2>/dev/null" || fail "Orca did not start"

# Lines of the log so far; the log is quiet once Orca is done with a key.
lines() { wc -l <"$log"; }
settle() {
    local before now quiet=0
    before=$(lines)
    for _ in $(seq 100); do
        sleep 0.1
        now=$(lines)
        if [ "$now" = "$before" ]; then
            quiet=$((quiet + 1))
            [ $quiet -lt 8 ] || return 0
        else
            quiet=0 before=$now
        fi
    done
}
said() {
    tail -n +"$(($1 + 1))" "$log" | grep -a "SPEECH OUTPUT" |
        sed -e "s/.*SPEECH OUTPUT: //" -e "s/ *\[\?{[^}]*}\]\?$//" | tr '\n' ' '
}

start=$(lines)
if [ "$(basename "$e2e_felm")" = felm ]; then
    start_felm "$e2e_work/files" text.txt
else
    (cd "$e2e_work/files" && exec "$e2e_felm" text.txt) >"$e2e_work/peer.log" 2>&1 &
    e2e_pids+=("$!")
    wait_until 20 sh -c 'xdotool getactivewindow >/dev/null 2>&1' || fail "no window"
fi
# The same size for each program: the paragraph wraps alike.
xdotool windowsize --sync "$(xdotool getactivewindow)" 800 600
settle
printf '%-22s %s\n' open "$(said "$start")"

press() {
    local label=$1 before
    shift
    before=$(lines)
    "$@"
    settle
    printf '%-22s %s\n' "$label" "$(said "$before")"
}
key() { xdotool key --clearmodifiers "$@"; }
press Down key Down
press Down key Down
press Down key Down
press Down key Down
press Ctrl+Home key ctrl+Home
press Right key Right
press Right key Right
press Left key Left
press Ctrl+Right key ctrl+Right
press Ctrl+Right key ctrl+Right
press 'type abc' xdotool type --delay 300 abc
press Backspace key BackSpace
press Left key Left
press Delete key Delete
press Shift+Right key shift+Right
press Left key Left
press 'Shift+Right x2, Ctrl+X' key shift+Right shift+Right ctrl+x
press Ctrl+V key ctrl+v
press Ctrl+Z key ctrl+z
press Enter key Return
press PageDown key Next
press Ctrl+End key ctrl+End
press Up key Up

# felm's windows as they open, and the font dialog's values (its menus are where lib.sh's
# `menu` clicks).
[ "$(basename "$e2e_felm")" = felm ] || exit 0
press 'Правка → Найти' menu Правка Найти
close_window "$(wait_window Поиск)"
wait_gone Поиск
press 'Программа → Настройки' menu Программа Настройки
close_window "$(wait_window Настройки)"
wait_gone Настройки
press 'Правка → Шрифты' menu Правка Шрифты
press Down key Down
press Tab key Tab
press Down key Down
press Escape key Escape
