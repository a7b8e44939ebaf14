#!/usr/bin/env bash
# X11's primary selection keeps the text last selected after the text is edited, as in
# other X11 programs, and other programs get copied text with LF line breaks.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

start_display
start_felm "$e2e_work"
click_at $((X + W / 2)) $((Y + H / 2))
type_text $'alpha beta\ngamma'

keys Up End shift+ctrl+Left
expect_selection primary 'beta' "the selected word"
keys Home
type_text 'x'
# Read after the edit: the bytes offered are still those that were selected.
expect_selection primary 'beta' "the primary selection after typing elsewhere"

keys ctrl+a ctrl+c
expect_selection clipboard $'xalpha beta\ngamma' "the copied text"
quit_felm "$e2e_work/primary"
