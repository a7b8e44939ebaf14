#!/usr/bin/env bash
# "felm FILE", as a file manager starts it: the file is open when the window appears, and
# "Сохранить" writes the change back to it. The name is given relative to the folder felm
# starts in and is not UTF-8 ("заметки.txt" in windows-1251, as an old archive unpacks it).
# Then "felm MISSING": the error box over the empty window, and "Сохранить" creates the file.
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
keys ctrl+End
type_text 'добавлено'
menu Файл Сохранить

wait_until 10 cmp -s "$file" "$e2e_work/expected" || same_bytes "$file" "$e2e_work/expected"
[ "$(ls "$e2e_work/files" | wc -l)" -eq 1 ] || fail "stray files: $(ls "$e2e_work/files")"
quit_felm

(cd "$e2e_work/files" && exec "$e2e_felm" новый.txt) >"$e2e_work/felm.log" 2>&1 &
e2e_felm_pid=$!
e2e_pids+=("$e2e_felm_pid")
box=$(wait_window felm) || fail "no error box for a missing file"
e2e_main=$(wait_window 'ФЕЛМ') || fail "the main window is not shown behind the error box"
wait_active "$box" || fail "the error box is not active"
select_error_box_text "$box"
expect_selection primary \
    "Cannot open file \"$e2e_work/files/новый.txt\". No such file or directory." "the error box"
keys Return
wait_gone felm
wait_active "$e2e_main" || fail "the main window is not active after the error box"
click_at $((X + W / 2)) $((Y + H / 2))
type_text 'новый текст'
menu Файл Сохранить
wait_until 10 test -f "$e2e_work/files/новый.txt" || fail "Save did not create новый.txt"
[ "$(cat "$e2e_work/files/новый.txt")" = 'новый текст' ] ||
    fail "новый.txt holds \"$(cat "$e2e_work/files/новый.txt")\""
quit_felm
