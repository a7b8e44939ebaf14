#!/usr/bin/env bash
# "О программе" and "Настройки" open their windows, which close and open again; closing
# the main window takes every window away at once and ends the program, with the others
# still open.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

start_display
start_felm "$e2e_work"

for round in 1 2; do
    menu Программа "О программе"
    about=$(wait_window "О программе") || fail "no about window (round $round)"
    wait_active "$about" || fail "the about window is not active (round $round)"
    geometry "$about"
    click_at $((X + W / 2)) $((Y + H / 2))
    keys ctrl+a ctrl+c
    expect_selection clipboard $'Имя программы - ФЕЛМ (Квирлитон) \nАвтор - команда разработчиков ФЕЛМ \nПростой текстовый редактор \nВерсия - 1.1' \
        "the about text (round $round)"
    close_window "$about"
    wait_gone "О программе"

    menu Программа Настройки
    settings=$(wait_window Настройки) || fail "no settings window (round $round)"
    wait_active "$settings" || fail "the settings window is not active (round $round)"
    [ $round -eq 2 ] && break
    close_window "$settings"
    wait_gone Настройки
done

menu Программа "О программе"
wait_window "О программе" >/dev/null || fail "no about window"
felm_running || fail "felm ended before its main window was closed"
shows_windows_of "$e2e_felm_pid" ||
    fail "felm's windows cannot be found by its process id"
close_window "$e2e_main"
closed=$(date +%s%N)
elapsed() { echo $(($(date +%s%N) - closed)); }
# What the user sees: every window of the program gone at once, the other windows too...
while shows_windows_of "$e2e_felm_pid"; do
    [ "$(elapsed)" -lt 1000000000 ] ||
        fail "a window of felm is still shown a second after its main window was closed"
    sleep 0.02
done
# ...and the process gone soon after; the sanitizers' leak check at exit alone can take
# seconds on a busy machine, so this bound is looser.
while felm_running; do
    [ "$(elapsed)" -lt 15000000000 ] ||
        fail "felm still runs 15 seconds after its main window was closed"
    sleep 0.02
done
status=0
wait "$e2e_felm_pid" || status=$?
[ $status -eq 0 ] || fail "felm exited with status $status"
