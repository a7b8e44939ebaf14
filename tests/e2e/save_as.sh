#!/usr/bin/env bash
# Typed Cyrillic lines saved with "Сохранить как" under a name without an extension: the
# file gets ".txt", and holds exactly the typed UTF-8 bytes with CR LF line breaks.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

start_display
mkdir "$e2e_work/files"
start_felm "$e2e_work/files"

lines=$'Привет, мир! Съешь же ещё этих мягких французских булок.\nЁЖИК в тумане, ёлка 2024\n\nЭХ, ЧУЖАК, ОБЩИЙ СЪЁМ ЦЕН ШЛЯП (ЮФТЬ) - ВДРЫЗГ!'
click_at $((X + W / 2)) $((Y + H / 2))
type_text "$lines"

menu Файл "Сохранить как"
choose_file "Сохранить как" "$e2e_work/files/письмо"

saved=$e2e_work/files/письмо.txt
wait_until 10 test -s "$saved" || fail "no file \"письмо.txt\" after the save"
printf '%s' "${lines//$'\n'/$'\r\n'}" >"$e2e_work/expected"
same_bytes "$saved" "$e2e_work/expected"
[ "$(ls "$e2e_work/files")" = "письмо.txt" ] || fail "stray files: $(ls "$e2e_work/files")"
quit_felm
