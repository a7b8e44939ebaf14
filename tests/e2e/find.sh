#!/usr/bin/env bash
# "Найти": the find window takes a word; its button makes the main window active with the
# word's first occurrence selected.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

start_display
start_felm "$e2e_work"
click_at $((X + W / 2)) $((Y + H / 2))
type_text $'раз два три\nчетыре два'

menu Правка Найти
find=$(wait_window Поиск) || fail "no find window"
wait_active "$find" || fail "the find window is not active"
geometry "$find"
# The search field and the button sit where the find window's form puts them.
click_at $((X + 100)) $((Y + 34))
xdotool type --delay 20 'два'
click_at $((X + 104)) $((Y + 72))
wait_active "$e2e_main" || fail "the main window is not active after Найти"

xdotool key ctrl+c
expect_selection clipboard 'два' "the selection after Найти"
# Typing over the selection shows which occurrence it was: the first.
xdotool type 'ДВА'
xdotool key ctrl+a ctrl+c
expect_selection clipboard $'раз ДВА три\nчетыре два' "the text after typing over the selection"
quit_felm "$e2e_work/найдено"
