#!/usr/bin/env bash
# "felm FILE", as a file manager starts it: the file is open when the window appears, and
# "Сохранить" writes the change back to it. The name is given relative to the folder felm
# starts in and is not UTF-8 ("заметки.txt" in windows-1251, as an old archive unpacks it).
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

start_display
mkdir "$e2e_work/files"
name=$'\xe7\xe0\xec\xe5\xf2\xea\xe8.txt'
file=$e2e_work/files/$name
printf 'первая строка\nвторая\n' >"$file"
printf 'первая строка\r\nвторая\r\nдобавлено' >"$e2e_work/expected"
start_felm "$e2e_work/files" "$name"

# The text is there without any menu command: the end of it takes the typed word.
click_at $((X + W / 2)) $((Y + H / 2))
xdotool key ctrl+End
type_text 'добавлено'
menu Файл Сохранить

wait_until 10 cmp -s "$file" "$e2e_work/expected" || same_bytes "$file" "$e2e_work/expected"
[ "$(ls "$e2e_work/files" | wc -l)" -eq 1 ] || fail "stray files: $(ls "$e2e_work/files")"
quit_felm
