#!/usr/bin/env bash
# Typed text that was never saved survives kill -9: the next start offers it back, "Да"
# (the default) brings it into the box, not saved, and closing then asks about it.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

start_display
mkdir "$e2e_work/files"
start_felm "$e2e_work/files"
typed=$'несохранённый текст\nвторая строка'
click_at $((X + W / 2)) $((Y + H / 2))
type_text "$typed"
# At most about a second of typing may be lost.
sleep 1.5
journals=("$XDG_STATE_HOME"/felm/*.journal)
[ -f "${journals[0]}" ] || fail "no journal in $XDG_STATE_HOME/felm"
[ "$(stat -c %a "$XDG_STATE_HOME/felm")" = 700 ] || fail "the journal folder is not private"
[ "$(stat -c %a "${journals[0]}")" = 600 ] || fail "the journal is not private"
kill -9 "$e2e_felm_pid"
wait "$e2e_felm_pid" 2>/dev/null || true

(cd "$e2e_work/files" && exec "$e2e_felm") >"$e2e_work/felm.log" 2>&1 &
e2e_felm_pid=$!
e2e_pids+=("$e2e_felm_pid")
e2e_main=$(wait_window 'ФЕЛМ') || fail "the main window did not appear"
answer_question Return
wait_active "$e2e_main" || fail "the main window is not active after the question"
geometry "$e2e_main"
click_at $((X + W / 2)) $((Y + H / 2))
keys ctrl+a ctrl+c
expect_selection clipboard "$typed" "the text after the recovery"
# The old journal goes once the new process holds the text in its own.
wait_until 5 test ! -e "${journals[0]}" -a ! -e "${journals[0]}.recovering" ||
    fail "the old journal was not removed"

quit_felm "$e2e_work/files/восстановлено"
printf '%s' "${typed//$'\n'/$'\r\n'}" >"$e2e_work/expected"
same_bytes "$e2e_work/files/восстановлено.txt" "$e2e_work/expected"
[ -z "$(ls -A "$XDG_STATE_HOME/felm")" ] || fail "journals left after a clean exit: $(ls -A "$XDG_STATE_HOME/felm")"
