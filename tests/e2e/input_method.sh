#!/usr/bin/env bash
# A Chinese user's input method (ibus with its pinyin engine): "wen" and the space bar put
# its first candidate, 文, into the box, and the save holds its UTF-8 bytes.
if [ -z "${FELM_E2E_SESSION_BUS:-}" ]; then
    FELM_E2E_SESSION_BUS=1 exec dbus-run-session -- bash "$0" "$@"
fi
# shellcheck source-path=SCRIPTDIR source=lib.sh
source "$(dirname "$0")/lib.sh"

start_display
# ibus keeps its address and the engine's learning under HOME: a fresh one, so the first
# candidate is the engine's own.
export HOME=$e2e_work/home
mkdir "$HOME"
export QT_IM_MODULE=ibus
ibus-daemon --panel=disable --xim=false --replace >"$e2e_work/ibus.log" 2>&1 &
ibus=$!
e2e_pids+=("$ibus")
# Choosing an engine may say "Not connected" and still choose it: asked back, it tells.
engine_chosen() {
    ibus engine "$1" >/dev/null 2>&1 || true
    [ "$(ibus engine 2>/dev/null)" = "$1" ]
}
wait_until 20 engine_chosen libpinyin || fail "ibus did not take the pinyin engine"

# The file is opened from the command line and saved with "Сохранить": no file name is typed
# through the input method, whose handling of keys it passes on may reorder them on a busy
# machine.
mkdir "$e2e_work/files"
: >"$e2e_work/files/ime.txt"
start_felm "$e2e_work/files" ime.txt
click_at $((X + W / 2)) $((Y + H / 2))
# The engine needs each key handled before the next, and the whole syllable before the space
# bar chooses.
if wayland; then
    # One wtype call: its keyboard's keymap reaches the program once, before the first key.
    wtype -s 300 -d 150 wen -s 800 -k space
else
    xdotool type --delay 150 wen
    sleep 0.8
    xdotool key space
fi
keys ctrl+a ctrl+c
expect_selection clipboard '文' "the text after the input method"
menu Файл Сохранить
printf '文' >"$e2e_work/expected"
wait_until 10 cmp -s "$e2e_work/files/ime.txt" "$e2e_work/expected" ||
    same_bytes "$e2e_work/files/ime.txt" "$e2e_work/expected"
quit_felm

# The daemon's engines are processes of their own that write into HOME as they end: all of
# them are gone before the work folder is removed.
engines=$(ps -o pid= --ppid "$ibus" | tr -d ' ' | paste -sd ' ')
ibus exit >/dev/null 2>&1 || kill "$ibus"
wait "$ibus" 2>/dev/null || true
all_ended() {
    local pid
    for pid in $engines; do
        ! kill -0 "$pid" 2>/dev/null || return 1
    done
}
# shellcheck disable=SC2086 # one process id a word
wait_until 10 all_ended || { kill $engines 2>/dev/null; wait_until 5 all_ended; } ||
    fail "the input method's engines did not end"
