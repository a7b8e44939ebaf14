# Drives the built felm from outside, as a person does: a private X server (Xvfb) with a
# window manager (openbox), mouse clicks on the menus, typing with xdotool. Sourced by each
# scenario, which is run as:  bash SCENARIO.sh FELM ARTIFACT_DIR
# Everything started here is ended by its process id when the scenario exits; on failure a
# screenshot of the whole screen is kept in ARTIFACT_DIR.

set -euo pipefail

e2e_felm=$(realpath "$1")
e2e_artifacts=$(realpath -m "$2")
e2e_name=$(basename "$0" .sh)
mkdir -p "$e2e_artifacts"
e2e_work=$(mktemp -d "${TMPDIR:-/tmp}/felm-e2e-$e2e_name.XXXXXX")
e2e_pids=()
e2e_felm_pid=
e2e_main=

# Error texts and sorting must not depend on the machine's locale.
export LC_ALL=C.UTF-8
# Only the private display made below, never the desktop the tests are started from.
unset DISPLAY WAYLAND_DISPLAY
export QT_QPA_PLATFORM=xcb
export XDG_RUNTIME_DIR=$e2e_work/runtime
# The recovery journal goes to a folder of the scenario's own.
export XDG_STATE_HOME=$e2e_work/state
mkdir -m 700 "$XDG_RUNTIME_DIR"
# A sanitizer build checks for leaks when the program ends; a leak inside a system library
# is not the program's to fix.
e2e_here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
export LSAN_OPTIONS="suppressions=$e2e_here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

e2e_cleanup() {
    local status=$?
    local i
    for ((i = ${#e2e_pids[@]} - 1; i >= 0; i--)); do
        kill "${e2e_pids[i]}" 2>/dev/null || true
    done
    for i in "${e2e_pids[@]}"; do
        wait "$i" 2>/dev/null || true
    done
    if [ $status -eq 0 ]; then
        rm -rf "$e2e_work"
    else
        echo "work folder kept: $e2e_work" >&2
    fi
    exit $status
}
trap e2e_cleanup EXIT

fail() {
    echo "FAIL [$e2e_name]: $*" >&2
    if [ -n "${DISPLAY:-}" ]; then
        import -window root "$e2e_artifacts/$e2e_name-failure.png" 2>/dev/null &&
            echo "screenshot: $e2e_artifacts/$e2e_name-failure.png" >&2
    fi
    if [ -f "$e2e_work/felm.log" ]; then
        echo "--- felm output:" >&2
        cat "$e2e_work/felm.log" >&2
    fi
    exit 1
}

# Runs CONDITION... until it succeeds or SECONDS pass.
wait_until() {
    local seconds=$1
    shift
    local deadline=$((SECONDS + seconds))
    until "$@"; do
        [ $SECONDS -lt $deadline ] || return 1
        sleep 0.05
    done
}

# True once the X server PID serves display N: the display's lock file names that process
# (another scenario may have started a server for the same number a moment earlier).
serves_display() {
    local pid=$1 n=$2
    kill -0 "$pid" 2>/dev/null || return 0
    [ "$(tr -d ' ' <"/tmp/.X$n-lock" 2>/dev/null)" = "$pid" ] &&
        xdpyinfo -display ":$n" >/dev/null 2>&1
}

# Starts the accessibility bus in the session bus the script runs in (dbus-run-session)
# and switches Qt's bridge to it on, as a screen reader's session has them.
start_accessibility_bus() {
    /usr/libexec/at-spi-bus-launcher --launch-immediately >"$e2e_work/at-spi.log" 2>&1 &
    e2e_pids+=("$!")
    wait_until 10 sh -c 'dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
        org.a11y.Bus.GetAddress >/dev/null 2>&1' || fail "no accessibility bus"
    export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
}

# Starts Xvfb on the first free display from :91 on, then openbox.
start_display() {
    local n pid
    for n in $(seq 91 130); do
        [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
        # -noreset: the keyboard layout set below must outlive setxkbmap's connection.
        Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp -noreset >"$e2e_work/xvfb.log" 2>&1 &
        pid=$!
        wait_until 10 serves_display "$pid" "$n" || true
        if kill -0 "$pid" 2>/dev/null && serves_display "$pid" "$n"; then
            e2e_pids+=("$pid")
            export DISPLAY=":$n"
            break
        fi
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    [ -n "${DISPLAY:-}" ] || fail "no free X display"
    # A Russian group beside the US one: Cyrillic letters then have keys of their own, and
    # xdotool types them by switching the group instead of remapping a spare key on the fly
    # (that remapping races with the program's keymap and drops letters).
    setxkbmap -layout us,ru
    openbox --sm-disable >"$e2e_work/openbox.log" 2>&1 &
    e2e_pids+=("$!")
    wait_until 10 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' ||
        fail "openbox did not start"
}

# Starts felm in FOLDER, with ARGUMENTS if given, and waits for its main window.
start_felm() {
    (cd "$1" && exec "$e2e_felm" "${@:2}") >"$e2e_work/felm.log" 2>&1 &
    e2e_felm_pid=$!
    e2e_pids+=("$e2e_felm_pid")
    e2e_main=$(wait_window 'ФЕЛМ') || fail "the main window did not appear"
    wait_active "$e2e_main" || fail "the main window did not become active"
    geometry "$e2e_main"
}

# Prints the ids of the visible windows titled exactly TITLE; fails when there is none.
# xdotool dies of an X error when a window vanishes while it looks at it (menus and
# dialogs come and go), and such a search is repeated; status 2 if it never succeeds.
windows_named() {
    local errors
    for _ in 1 2 3 4 5; do
        if errors=$(xdotool search --onlyvisible --name "^$1\$" 2>&1 >"$e2e_work/found"); then
            cat "$e2e_work/found"
            return 0
        fi
        [ -n "$errors" ] || return 1
    done
    return 2
}

# Prints the id of the visible window titled exactly TITLE, waiting up to 20 s for it.
wait_window() {
    wait_until 20 windows_named "$1" >/dev/null || return 1
    windows_named "$1" | head -n 1
}

window_gone() {
    local status=0
    windows_named "$1" >/dev/null || status=$?
    [ $status -eq 1 ]
}

# Waits until no visible window is titled TITLE.
wait_gone() {
    wait_until 20 window_gone "$1" || fail "window \"$1\" did not close"
}

is_active() {
    [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]
}

wait_active() {
    wait_until 20 is_active "$1"
}

# Sets X Y W H to the window's client area on screen (xdotool's own figures are off by the
# frame under a reparenting window manager).
geometry() {
    local info
    info=$(xwininfo -id "$1")
    X=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
    Y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
    W=$(sed -n 's/.*Width: *//p' <<<"$info")
    H=$(sed -n 's/.*Height: *//p' <<<"$info")
}

click_at() {
    xdotool mousemove --sync "$1" "$2" click 1
}

# Prints "start end" for each run of columns of an image strip that hold dark pixels,
# runs closer than GAP pixels counting as one: the words of a line of text. With "rows"
# as the third argument, runs of rows instead: the lines of a block of text.
text_runs() {
    local image=$1 gap=$2 turn=()
    [ "${3:-}" != rows ] || turn=(-transpose)
    convert "$image" "${turn[@]}" -colorspace gray -threshold 55% -negate -scale "x1!" \
        -depth 8 txt:- |
        awk -F'[,:]' -v gap="$gap" '
            NR > 1 {
                if ($0 ~ /#000000/) next
                x = $1 + 0
                if (started && x - end > gap) { print start, end; started = 0 }
                if (!started) { start = x; started = 1 }
                end = x
            }
            END { if (started) print start, end }'
}

# Opens the menu bar's menu number INDEX (0: Файл, 1: Правка, 2: Программа) with a click
# on its title, found on the screen as the INDEX-th word of the bar, and prints the id of
# the menu's popup window.
open_menu() {
    local index=$1
    geometry "$e2e_main"
    # The titles are dark text on the bar: its rows just under the top of the client area.
    import -window root -crop "${W}x12+${X}+$((Y + 2))" "$e2e_work/menubar.png"
    local runs
    mapfile -t runs < <(text_runs "$e2e_work/menubar.png" 8)
    [ ${#runs[@]} -eq 3 ] || fail "menu bar shows ${#runs[@]} titles, not 3"
    local start end
    read -r start end <<<"${runs[index]}"
    click_at $((X + (start + end) / 2)) $((Y + 8))
    local popup
    popup=$(wait_until 10 find_popup >/dev/null && find_popup) || fail "menu $index did not open"
    echo "$popup"
}

# A menu's popup: felm's visible window that the window manager does not frame.
find_popup() {
    local w
    for w in $(xdotool search --onlyvisible --classname '^felm$' 2>/dev/null); do
        if xwininfo -id "$w" 2>/dev/null | grep -q 'Override Redirect State: yes'; then
            echo "$w"
            return 0
        fi
    done
    return 1
}

# Clicks a command of the main window's menu, by its Russian name.
menu() {
    local title=$1 item=$2 index count row
    case "$title/$item" in
        Файл/Сохранить) index=0 count=4 row=0 ;;
        "Файл/Сохранить как") index=0 count=4 row=1 ;;
        Файл/Открыть) index=0 count=4 row=2 ;;
        Файл/Выход) index=0 count=4 row=3 ;;
        Правка/Найти) index=1 count=3 row=0 ;;
        Правка/Шрифты) index=1 count=3 row=1 ;;
        "Программа/О программе") index=2 count=2 row=0 ;;
        Программа/Настройки) index=2 count=2 row=1 ;;
        *) fail "no menu command $title/$item" ;;
    esac
    local popup
    popup=$(open_menu "$index")
    geometry "$popup"
    # The items share the popup's height equally; the middle of an item is safe to click.
    click_at $((X + W / 3)) $((Y + H * (2 * row + 1) / (2 * count)))
    wait_until 10 sh -c "! xwininfo -id $popup 2>/dev/null | grep -q IsViewable" ||
        fail "menu $title stayed open after a click on $item"
}

# Answers an open or save file dialog titled TITLE with PATH, typed into its name field.
choose_file() {
    local title=$1 path=$2 dialog
    dialog=$(wait_window "$title") || fail "dialog \"$title\" did not appear"
    wait_active "$dialog" || fail "dialog \"$title\" did not become active"
    # The name field has the focus; it may hold the last name chosen.
    xdotool key ctrl+a
    xdotool type --delay 20 "$path"
    xdotool key Return
    wait_gone "$title"
}

# Closes a window as a person does: a click on the close button, the rightmost of the
# buttons in the title bar that the window manager draws above the client area.
close_window() {
    local extents top
    geometry "$1"
    extents=$(xprop -id "$1" _NET_FRAME_EXTENTS)
    top=$(sed -n 's/.*= *[0-9]*, *[0-9]*, *\([0-9]*\),.*/\1/p' <<<"$extents")
    [ -n "$top" ] || fail "window $1 has no frame"
    click_at $((X + W - 10)) $((Y - top / 2))
}

# Types TEXT into the focused widget; "\n" in it is the Enter key.
type_text() {
    local line first=1
    while IFS= read -r line || [ -n "$line" ]; do
        [ $first -eq 1 ] || xdotool key Return
        first=0
        [ -z "$line" ] || xdotool type --delay 20 -- "$line"
    done <<<"$1"
}

# Fails unless FILE holds exactly the bytes of EXPECTED_FILE, showing both on failure.
same_bytes() {
    cmp -s "$1" "$2" && return 0
    echo "--- expected ($2):" >&2
    od -An -c "$2" >&2 || true
    echo "--- got ($1):" >&2
    od -An -c "$1" >&2 || true
    fail "$1 does not hold the expected bytes"
}

# Selects the text of the error box WINDOW as a person can: a triple click on its first
# line selects the whole message (the box's text is selectable with the mouse).
select_error_box_text() {
    geometry "$1"
    # The message is right of the icon and above the button: look in the middle half.
    import -window root -crop "$((W / 2))x${H}+$((X + W / 4))+${Y}" "$e2e_work/box.png"
    local first top bottom
    first=$(text_runs "$e2e_work/box.png" 2 rows | head -n 1)
    [ -n "$first" ] || fail "no text in the error box"
    read -r top bottom <<<"$first"
    xdotool mousemove --sync $((X + W / 2)) $((Y + (top + bottom) / 2)) \
        click --repeat 3 --delay 80 1
}

# Waits until the X selection SELECTION (primary: what the mouse selected; clipboard: what
# was copied) holds EXPECTED; a selection left from before is simply waited out.
expect_selection() {
    local selection=$1 expected=$2 what=$3 got=
    local deadline=$((SECONDS + 5))
    while :; do
        got=$(xclip -o -selection "$selection" 2>/dev/null) || got=
        [ "$got" != "$expected" ] || return 0
        [ $SECONDS -lt $deadline ] || break
        sleep 0.05
    done
    fail "$what: expected \"$expected\", got \"$got\""
}

# Answers the question box (captioned with the program's title) with a key: Return for
# its default button, Escape for "Отмена".
answer_question() {
    local box
    box=$(wait_window felm) || fail "no question was asked"
    wait_active "$box" || fail "the question is not active"
    xdotool key "$1"
    wait_gone felm
}

# Ends a scenario as a person ends the program, by closing the main window: it must end
# by itself and cleanly (status 0, so no sanitizer report either). With a PATH, the text
# has unsaved changes and no name: the question is answered "Да" and the text saved there.
quit_felm() {
    felm_running || fail "felm ended before its main window was closed"
    close_window "$e2e_main"
    if [ $# -gt 0 ]; then
        answer_question Return
        choose_file "Сохранить как" "$1"
    fi
    wait_until 10 felm_ended ||
        fail "felm still runs after its main window was closed"
    local status=0
    wait "$e2e_felm_pid" || status=$?
    [ $status -eq 0 ] || fail "felm exited with status $status"
}

felm_running() {
    kill -0 "$e2e_felm_pid" 2>/dev/null
}

felm_ended() {
    ! felm_running
}
