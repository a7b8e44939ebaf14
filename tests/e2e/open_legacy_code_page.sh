#!/usr/bin/env bash
# A letter written on Windows in its Russian code page (windows-1251), opened through the
# menu: the box shows its Cyrillic letters, pixel for pixel as the same text in UTF-8 (not
# as marks), and other programs get its text as Unicode. A word typed at its end and saved
# with "Сохранить" lands as windows-1251 bytes behind the file's untouched ones.
# The main window with the letter open is kept as legacy-code-page.png (docs/ shows it).
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

start_display
mkdir "$e2e_work/files"
letter='Дорогая Маша!
Посылаю тебе рецепт пирога, как обещала: 2 стакана муки, 3 яйца и 200 г сахара.
Пеки 40 минут при 180 градусах. Напиши, как получилось!
Твоя бабушка'
file=$e2e_work/files/письмо.txt
printf '%s\n' "$letter" | iconv -f UTF-8 -t CP1251 >"$file"
printf '%s\n' "$letter" >"$e2e_work/utf8.txt"
{
    sed 's/$/\r/' "$file"
    printf 'Целую' | iconv -f UTF-8 -t CP1251
} >"$e2e_work/expected"
start_felm "$e2e_work/files"

# The text area of the box: below the menu bar, left of the scroll bar, clear of the caret.
shown_text() {
    geometry "$e2e_main"
    shot "$1" "$((W - 40))x$((H - 40))+$((X + 8))+$((Y + 22))"
}

menu Файл Открыть
choose_file Открыть "$file"
wait_active "$e2e_main" || fail "the main window is not active after the dialog"
window_shot "$e2e_main" "$e2e_artifacts/legacy-code-page.png"
shown_text "$e2e_work/windows-1251.png"
lines=$(text_runs "$e2e_work/windows-1251.png" 2 rows | wc -l)
[ "$lines" -ge 4 ] || fail "the box shows $lines lines of text, not the letter's 4"

# Other programs get letters with LF line breaks, not the file's bytes.
keys ctrl+a
expect_selection primary "$(cat "$e2e_work/utf8.txt")" "the selected text"

keys ctrl+End
type_text 'Целую'
menu Файл Сохранить
wait_until 10 cmp -s "$file" "$e2e_work/expected" || same_bytes "$file" "$e2e_work/expected"
[ "$(ls "$e2e_work/files")" = "письмо.txt" ] || fail "stray files: $(ls "$e2e_work/files")"

# The same letter in UTF-8 looks exactly the same.
menu Файл Открыть
choose_file Открыть "$e2e_work/utf8.txt"
wait_active "$e2e_main" || fail "the main window is not active after the dialog"
shown_text "$e2e_work/utf-8.png"
differing=$(compare -metric AE "$e2e_work/windows-1251.png" "$e2e_work/utf-8.png" null: 2>&1) ||
    true
[ "$differing" = 0 ] || fail "the windows-1251 letter differs from its UTF-8 twin in $differing pixels"
quit_felm
