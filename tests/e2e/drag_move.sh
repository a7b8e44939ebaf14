#!/usr/bin/env bash
# A word moved with the mouse inside the box (a real drag and drop through the X server)
# leaves its place and lands where it is dropped, and one Ctrl+Z puts it back in both.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

start_display
start_felm "$e2e_work"
click_at $((X + W / 2)) $((Y + H / 2))
type_text 'alpha beta gamma'
keys ctrl+Home

# The words of the first row, found on the screen: below the menu bar, left of the scroll
# bar.
left=$((X + 2)) top=$((Y + 22))
shot "$e2e_work/box.png" "$((W - 40))x$((H - 40))+${left}+${top}"
read -r row_top row_bottom < <(text_runs "$e2e_work/box.png" 2 rows | head -n 1)
shot "$e2e_work/row.png" "$((W - 40))x$((row_bottom - row_top + 1))+${left}+$((top + row_top))"
mapfile -t words < <(text_runs "$e2e_work/row.png" 3)
[ ${#words[@]} -eq 3 ] || fail "the first row shows ${#words[@]} words, not 3"
y=$((top + (row_top + row_bottom) / 2))
read -r alpha_start alpha_end <<<"${words[0]}"
read -r _ gamma_end <<<"${words[2]}"

click_at $((left + (alpha_start + alpha_end) / 2)) "$y" 2
expect_selection primary 'alpha' "the double-clicked word"
sleep 0.5  # past the double click time: the press below starts a drag, not a third click
drag $((left + (alpha_start + alpha_end) / 2)) "$y" $((left + gamma_end + 30)) "$y" 8

keys ctrl+a
expect_selection primary ' beta gammaalpha' "the text after the move"
keys ctrl+z ctrl+a
expect_selection primary 'alpha beta gamma' "the text after one Ctrl+Z"
keys ctrl+shift+z ctrl+a
expect_selection primary ' beta gammaalpha' "the text after Ctrl+Shift+Z"
quit_felm "$e2e_work/moved"
printf ' beta gammaalpha' >"$e2e_work/expected"
same_bytes "$e2e_work/moved.txt" "$e2e_work/expected"
