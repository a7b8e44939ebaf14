#!/usr/bin/env bash
# "Открыть" with a name that does not exist: the error box, captioned with the program's
# title, says so and ends with a full stop; after OK the text is as it was.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

start_display
start_felm "$e2e_work"
click_at $((X + W / 2)) $((Y + H / 2))
type_text $'набранный текст\nостаётся'

missing=$e2e_work/нет-такого
menu Файл Открыть
# The typed text is asked about first: "Да" saves it under a name.
answer_question Return
choose_file "Сохранить как" "$e2e_work/набранное"
choose_file Открыть "$missing"
box=$(wait_window felm) || fail "no error box"
wait_active "$box" || fail "the error box is not active"
select_error_box_text "$box"
expect_selection primary "Cannot open file \"$missing\". No such file or directory." \
    "the error box's text"
keys Return
wait_gone felm
wait_active "$e2e_main" || fail "the main window is not active after the error box"

keys ctrl+a ctrl+c
expect_selection clipboard $'набранный текст\nостаётся' "the text after the failed open"
quit_felm
