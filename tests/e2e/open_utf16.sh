#!/usr/bin/env bash
# "felm FILE" for a file from Windows saved as "Unicode" (UTF-16LE with its byte-order mark,
# as a .reg export is): a word typed at its end and "Сохранить" add it as UTF-16LE units
# behind the file's untouched bytes, and the whole file still reads as UTF-16.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

start_display
mkdir "$e2e_work/files"
file=$e2e_work/files/export.reg
text=$'Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\Software\\Њ]\r\n"Имя"="Значение"\r\n'
printf '\xff\xfe' >"$file"
printf '%s' "$text" | iconv -f UTF-8 -t UTF-16LE >>"$file"
{
    cat "$file"
    printf 'Жёлтый' | iconv -f UTF-8 -t UTF-16LE
} >"$e2e_work/expected"
start_felm "$e2e_work/files" export.reg

click_at $((X + W / 2)) $((Y + H / 2))
keys ctrl+End
type_text 'Жёлтый'
menu Файл Сохранить

wait_until 10 cmp -s "$file" "$e2e_work/expected" || same_bytes "$file" "$e2e_work/expected"
[ "$(iconv -f UTF-16 -t UTF-8 "$file")" = "$(printf '%sЖёлтый' "$text")" ] ||
    fail "the saved file does not read as UTF-16"
[ "$(ls "$e2e_work/files")" = "export.reg" ] || fail "stray files: $(ls "$e2e_work/files")"
quit_felm
