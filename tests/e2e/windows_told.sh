#!/usr/bin/env bash
# What a screen reader is told as windows open, over AT-SPI in a session of its own:
# reader_windows.py listens while this script opens the find window (its box must get the
# focus event before any of its text events), the settings window (told as a dialog whose
# description is its text), the font dialog (every box tells its value; Down on the family
# is told as the new value) and then opens a large file (the first line must be there for
# the reader within 2 s of the box starting to tell the change, and the box's font is its
# text attributes). Each step waits for the reader to be done with the one before.
if [ -z "${FELM_E2E_SESSION_BUS:-}" ]; then
    FELM_E2E_SESSION_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

start_accessibility_bus

start_display
mkdir "$e2e_work/files" "$e2e_work/sync"
python3 - "$e2e_work/files/large.txt" <<'PY'
import sys
# 24 MB, 480000 lines: large enough that telling it piece by piece takes seconds.
line = "строка текста, которую читают вслух, и ещё немного слов до конца\r\n"
with open(sys.argv[1], "w", encoding="utf-8", newline="") as out:
    out.write("Первая строка большого файла\r\n")
    out.write(line * 240000)
PY
start_felm "$e2e_work/files"

/usr/bin/python3 "$e2e_here/reader_windows.py" "$e2e_work/sync" &
reader=$!
e2e_pids+=("$reader")
step() {  # waits until the reader is done with step $1, for at most $2 seconds (30)
    wait_until "${2:-30}" sh -c "[ -e '$e2e_work/sync/$1' ] || ! kill -0 $reader 2>/dev/null"
    [ -e "$e2e_work/sync/$1" ] || { wait "$reader"; fail "the reader failed at: $1"; }
}
step ready

menu Правка Найти
find=$(wait_window Поиск) || fail "no find window"
step find
close_window "$find"
wait_gone Поиск

menu Программа Настройки
settings=$(wait_window Настройки) || fail "no settings window"
step settings
close_window "$settings"
wait_gone Настройки

menu Правка Шрифты
wait_window Шрифт >/dev/null || fail "no font dialog"
step font-read
keys Down
step font-changed
keys Escape
wait_gone Шрифт

menu Файл Открыть
choose_file Открыть "$e2e_work/files/large.txt"
step opened 120  # the load itself, under the sanitizers
wait "$reader" || fail "the reader failed after the large open"
quit_felm
