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
type_text 'два'
click_at $((X + 104)) $((Y + 72))
if wayland; then
    # The program asks for its main window through the activation protocol; sway, by its
    # own rule, marks the window urgent and leaves the focus where the user is, who then
    # goes there with sway's command for the urgent window.
    wait_until 10 sway_tree urgent "$e2e_main" ||
        fail "the main window did not ask to be activated after Найти"
    swaymsg '[urgent=latest] focus' >/dev/null
fi
wait_active "$e2e_main" || fail "the main window is not active after Найти"

keys ctrl+c
expect_selection clipboard 'два' "the selection after Найти"
# Typing over the selection shows which occurrence it was: the first.
type_text 'ДВА'
keys ctrl+a ctrl+c
expect_selection clipboard $'раз ДВА три\nчетыре два' "the text after typing over the selection"
quit_felm "$e2e_work/найдено"
