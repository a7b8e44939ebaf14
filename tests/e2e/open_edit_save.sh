#!/usr/bin/env bash
# A file with LF breaks and bytes that are not UTF-8, opened, changed by one letter and
# saved with "Сохранить": on disk only that letter and the breaks (now CR LF) differ.
# The main window with the file open is kept as main-window.png (the README's picture).
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

start_display
mkdir "$e2e_work/files"
file=$e2e_work/files/заметки.txt
printf 'Первая строка\nбайты \xff\xfe и \xc3( не UTF-8\nещё строка\x80 в конце\n' >"$file"
printf 'Первая строка\r\nбайты \xff\xfe и \xc3( не UTF-8\r\nЕщё строка\x80 в конце\r\n' \
    >"$e2e_work/expected"
start_felm "$e2e_work/files"

menu Файл Открыть
choose_file Открыть "$file"
wait_active "$e2e_main" || fail "the main window is not active after the dialog"
window_shot "$e2e_main" "$e2e_artifacts/main-window.png"

# The first letter of the third line: "е" becomes "Е".
keys ctrl+Home Down Down shift+Right
type_text 'Е'
menu Файл Сохранить

wait_until 10 cmp -s "$file" "$e2e_work/expected" || same_bytes "$file" "$e2e_work/expected"
[ "$(ls "$e2e_work/files")" = "заметки.txt" ] || fail "stray files: $(ls "$e2e_work/files")"
quit_felm
