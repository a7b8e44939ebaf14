#!/usr/bin/env bash
# Text copied in one felm and pasted in another (two processes, as when a second file is
# opened from the file manager) keeps its exact bytes: bytes that are no UTF-8 and CR LF
# come out of the save as they went in. Other programs get letters, with LF line breaks.
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

start_display
mkdir "$e2e_work/files"
source=$e2e_work/files/source.txt
printf 'Первая строка, байты \xff\xfe тут\r\nвторая строка\x80 в конце' >"$source"
start_felm "$e2e_work/files" source.txt
first_pid=$e2e_felm_pid first=$e2e_main
click_at $((X + W / 2)) $((Y + H / 2))
keys ctrl+a ctrl+c
# The bytes that are no UTF-8 become some letter or U+FFFD, whichever code page the file
# was read in; the rest is exact.
copied_as_text() {
    case $(read_selection clipboard) in
        'Первая строка, байты '*' тут'$'\n''вторая строка'*' в конце') return 0 ;;
    esac
    return 1
}
wait_until 5 copied_as_text || fail "other programs get \"$(read_selection clipboard)\""

(cd "$e2e_work/files" && exec "$e2e_felm") >"$e2e_work/felm2.log" 2>&1 &
e2e_felm_pid=$!
e2e_pids+=("$e2e_felm_pid")
e2e_main=$(main_window_of "$e2e_felm_pid") || fail "the second main window did not appear"
[ "$e2e_main" != "$first" ] || fail "the second process shows the first one's window"
wait_active "$e2e_main" || fail "the second main window is not active"
geometry "$e2e_main"
click_at $((X + W / 2)) $((Y + H / 2))
keys ctrl+v
menu Файл "Сохранить как"
choose_file "Сохранить как" "$e2e_work/files/copy.txt"
wait_until 10 test -s "$e2e_work/files/copy.txt" || fail "no copy.txt after the save"
same_bytes "$e2e_work/files/copy.txt" "$source"
quit_felm

e2e_felm_pid=$first_pid e2e_main=$first
quit_felm
