#!/usr/bin/env bash
# A blind user's editing, as a screen reader follows it over AT-SPI: an accessibility bus
# of its own (dbus-run-session, at-spi-bus-launcher), Qt's bridge switched on, a 1 MB file
# opened from the command line whose first paragraph wraps over several rows. reader.py
# presses the keys and checks after each that the copy of the text it keeps from the events
# alone, the caret and the selection are what the box answers; the file saved at the end
# must be that copy. Then "Открыть" loads another file, in UTF-16 with its mark (as Windows
# writes "Unicode"): told as one bounded change and the caret, after which the box answers
# the whole new text.
if [ -z "${FELM_E2E_SESSION_BUS:-}" ]; then
    FELM_E2E_SESSION_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

start_accessibility_bus

start_display
mkdir "$e2e_work/files"
python3 - "$e2e_work/files/big.txt" "$e2e_work/files/next.txt" <<'PY'
import sys
paragraph = " ".join(["слово", "word", "текст"] * 40)  # about 460 characters, one line
for name, words, encoding, mark in zip(sys.argv[1:], ["of the long file", "другого файла"],
                                      ["utf-8", "utf-16-le"], ["", "\ufeff"]):
    lines = [paragraph] + [f"строка {i} {words} Њ😊" for i in range(30000)]
    with open(name, "w", encoding=encoding, newline="\r\n") as out:
        out.write(mark + "\n".join(lines))
PY
start_felm "$e2e_work/files" big.txt
click_at $((X + W / 2)) $((Y + H / 2))

mkdir "$e2e_work/sync"
/usr/bin/python3 "$e2e_here/reader.py" "$e2e_work/model.txt" "$e2e_work/sync" \
    "$e2e_work/files/next.txt" &
reader=$!
e2e_pids+=("$reader")
wait_until 240 sh -c "[ -e '$e2e_work/sync/keys-done' ] || ! kill -0 $reader 2>/dev/null"
[ -e "$e2e_work/sync/keys-done" ] || fail "the screen reader's view went wrong"
menu Файл Сохранить
saved_as_read() {
    python3 - "$e2e_work/files/big.txt" "$e2e_work/model.txt" <<'PY'
import sys
saved = open(sys.argv[1], "rb").read().decode("utf-8").replace("\r\n", "\n")
sys.exit(0 if saved == open(sys.argv[2], encoding="utf-8").read() else 1)
PY
}
wait_until 20 saved_as_read || fail "the saved file is not the text the reader was told"
menu Файл Открыть
choose_file Открыть "$e2e_work/files/next.txt"
touch "$e2e_work/sync/opened"
wait "$reader" || fail "the screen reader's view of the opened file went wrong"
quit_felm
