# Drives the built felm from outside, as a person does: mouse clicks on the menus, typing,
# the clipboard read by other programs. Sourced by each scenario, which is run as:
#   bash SCENARIO.sh FELM ARTIFACT_DIR
# on one of two backends, as FELM_E2E_BACKEND says:
#   x11      a private X server (Xvfb) with a window manager (openbox), xdotool, xclip;
#   wayland  a private Wayland compositor without a screen (sway), wtype for the keys, a
#            virtual pointer of the tests' own (FELM_E2E_POINTER) for the mouse, grim for
#            pictures, wl-clipboard; the program on Qt's Wayland platform.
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
e2e_backend=${FELM_E2E_BACKEND:-x11}
e2e_sway_dir=
case $e2e_backend in
    x11 | wayland) ;;
    *)
        echo "unknown backend FELM_E2E_BACKEND=$e2e_backend" >&2
        exit 2
        ;;
esac

wayland() {
    [ "$e2e_backend" = wayland ]
}

# Error texts and sorting must not depend on the machine's locale.
export LC_ALL=C.UTF-8
# Only the private display made below, never the desktop the tests are started from.
unset DISPLAY WAYLAND_DISPLAY SWAYSOCK
if wayland; then
    export QT_QPA_PLATFORM=wayland
    # The compositor draws no frames (see start_sway), and neither does the program.
    export QT_WAYLAND_DISABLE_WINDOWDECORATION=1
else
    export QT_QPA_PLATFORM=xcb
fi
export XDG_RUNTIME_DIR=$e2e_work/runtime
# The recovery journal goes to a folder of the scenario's own.
export XDG_STATE_HOME=$e2e_work/state
mkdir -m 700 "$XDG_RUNTIME_DIR"
# A sanitizer build checks for leaks when the program ends; a leak inside a system library
# is not the program's to fix.
e2e_here=$(dirname "$(realpath "${BASH_SOURCE[0]}")")
export LSAN_OPTIONS="suppressions=$e2e_here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
if wayland; then
    # Qt's Wayland plugin leaves its protocol objects to the end of the process, and with
    # them what they hold: the clipboard's and the selection's contents the program handed
    # to Qt. The program's own code is the same on both backends, and its leaks are found
    # under X11.
    export ASAN_OPTIONS="detect_leaks=0${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
fi

e2e_cleanup() {
    local status=$?
    local i
    for ((i = ${#e2e_pids[@]} - 1; i >= 0; i--)); do
        kill "${e2e_pids[i]}" 2>/dev/null || true
    done
    for i in "${e2e_pids[@]}"; do
        wait "$i" 2>/dev/null || true
    done
    [ -z "$e2e_sway_dir" ] || rm -rf "$e2e_sway_dir"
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
    if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
        shot "$e2e_artifacts/$e2e_name-failure.png" 2>/dev/null &&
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

# Starts the backend's display: Xvfb and openbox, or sway.
start_display() {
    if wayland; then
        start_sway "$@"
    else
        start_x
    fi
}

# Starts Xvfb on the first free display from :91 on, then openbox.
start_x() {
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

# Starts sway without a screen, its one output 1280x800 (in logical pixels) at SCALE (1 if
# not given, else a whole number), in a folder of its own. Sway refuses to run as root:
# then it runs as the user nobody, which every Debian system has, and the programs here
# reach its socket by its full path.
start_sway() {
    local scale=${1:-1} user=() tmp=${TMPDIR:-/tmp}
    # nobody must reach the folder: TMPDIR may be root's own.
    [ "$(id -u)" -ne 0 ] || tmp=/tmp
    e2e_sway_dir=$(mktemp -d "$tmp/felm-e2e-sway.XXXXXX")
    # Every window floats at its own size, as under a stacking window manager, without a
    # frame; the main window's menu bar then starts at its top left corner. A window that
    # the program asks to activate (Qt uses the activation protocol, with a token for the
    # window the user is in) is only marked urgent: sway's own rule, and the one that keeps
    # a new window focused when Qt, on closing a menu or a dialog, asks for the window
    # below and its answer comes in after the new window was shown. Keys do not repeat:
    # the program repeats a key held past the delay itself, and on a busy machine a key's
    # release can come late.
    cat >"$e2e_sway_dir/config" <<CONFIG
xwayland disable
output HEADLESS-1 mode $((1280 * scale))x$((800 * scale)) position 0 0 scale $scale
default_border none
default_floating_border none
for_window [app_id=".*"] floating enable
focus_on_window_activation urgent
input type:keyboard repeat_delay 60000
CONFIG
    if [ "$(id -u)" -eq 0 ]; then
        chown -R nobody: "$e2e_sway_dir"
        user=(setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups)
    fi
    env -i PATH="$PATH" HOME="$e2e_sway_dir" XDG_RUNTIME_DIR="$e2e_sway_dir" \
        WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        "${user[@]}" "$(command -v sway)" -c "$e2e_sway_dir/config" >"$e2e_work/sway.log" 2>&1 &
    e2e_pids+=("$!")
    export WAYLAND_DISPLAY=$e2e_sway_dir/wayland-1
    wait_until 20 sway_answers || fail "sway did not start"
    local size
    size=$(swaymsg -r -t get_outputs | /usr/bin/python3 -c '
import json, sys
r = json.load(sys.stdin)[0]["rect"]
print(r["width"], r["height"])') || fail "sway shows no output"
    local desktop_w desktop_h
    read -r desktop_w desktop_h <<<"$size"
    # The mouse and a keyboard stay plugged in for the whole scenario, as a person's do: a
    # seat whose last keyboard or pointer goes away makes the programs drop theirs, and the
    # first events of the next one are lost. wtype adds a keyboard for each call (see
    # send_input.sh); this one sleeps.
    mkdir "$e2e_work/pointer"
    mkfifo "$e2e_work/pointer/in" "$e2e_work/pointer/out"
    "${FELM_E2E_POINTER:?the virtual pointer program}" "$desktop_w" "$desktop_h" \
        "$e2e_work/pointer" >"$e2e_work/pointer.log" 2>&1 &
    e2e_pointer_pid=$!
    e2e_pids+=("$e2e_pointer_pid")
    wtype -s 1000000000 >"$e2e_work/keyboard.log" 2>&1 &
    e2e_pids+=("$!")
}

# True once sway takes commands on its socket (there is one, once it runs).
sway_answers() {
    local socket
    for socket in "$e2e_sway_dir"/sway-ipc.*.sock; do
        [ -S "$socket" ] && [ -S "$WAYLAND_DISPLAY" ] || return 1
        export SWAYSOCK=$socket
        swaymsg -t get_version >/dev/null 2>&1
        return
    done
}

sway_tree() {
    /usr/bin/python3 "$e2e_here/wayland/sway_tree.py" "$@"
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
    if wayland; then
        sway_tree named "$1"
        return
    fi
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

# Prints the id of the main window of the felm process PID, waiting up to 20 s for it: with
# two processes running, two windows have its title.
main_window_of() {
    if wayland; then
        wait_until 20 sway_tree named 'ФЕЛМ' "$1" >/dev/null || return 1
        sway_tree named 'ФЕЛМ' "$1" | head -n 1
    else
        wait_until 20 sh -c "xdotool search --all --onlyvisible --pid $1 --name '^ФЕЛМ\$' 2>/dev/null | grep -q ." ||
            return 1
        xdotool search --all --onlyvisible --pid "$1" --name '^ФЕЛМ$' 2>/dev/null | head -n 1
    fi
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
    if wayland; then
        [ "$(sway_tree focused 2>/dev/null)" = "$1" ]
    else
        [ "$(xdotool getactivewindow 2>/dev/null)" = "$1" ]
    fi
}

# True while a window of the process PID is shown.
shows_windows_of() {
    if wayland; then
        sway_tree pid "$1" >/dev/null 2>&1
    else
        xdotool search --onlyvisible --pid "$1" >/dev/null 2>&1
    fi
}

wait_active() {
    wait_until 20 is_active "$1"
}

# Sets X Y W H to the window's client area on screen (xdotool's own figures are off by the
# frame under a reparenting window manager).
geometry() {
    if wayland; then
        read -r X Y W H < <(sway_tree rect "$1") || fail "window $1 is gone"
        return
    fi
    local info
    info=$(xwininfo -id "$1")
    X=$(sed -n 's/.*Absolute upper-left X: *//p' <<<"$info")
    Y=$(sed -n 's/.*Absolute upper-left Y: *//p' <<<"$info")
    W=$(sed -n 's/.*Width: *//p' <<<"$info")
    H=$(sed -n 's/.*Height: *//p' <<<"$info")
}

# Clicks the left button at X Y, COUNT times as one double or triple click (once if not given).
click_at() {
    local count=${3:-1}
    if wayland; then
        pointer move "$1" "$2" click "$count"
    else
        # --sync waits for the pointer to leave where it is: for a click where the previous
        # one was, that is a wait of seconds for nothing.
        local here sync=(--sync)
        here=$(xdotool getmouselocation --shell 2>/dev/null | sed -n 's/^[XY]=//p' | paste -sd ' ')
        [ "$here" != "$1 $2" ] || sync=()
        xdotool mousemove "${sync[@]}" "$1" "$2" click --repeat "$count" --delay 80 1
    fi
}

# Drags with the left button from X0 Y0 to X1 Y1 in STEPS moves, as a hand does.
drag() {
    local x0=$1 y0=$2 x1=$3 y1=$4 steps=$5 step moves=()
    if wayland; then
        for ((step = 1; step <= steps; step++)); do
            moves+=(move $((x0 + (x1 - x0) * step / steps)) $((y0 + (y1 - y0) * step / steps))
                wait 50)
        done
        pointer move "$x0" "$y0" down "${moves[@]}" up
        return
    fi
    xdotool mousemove "$x0" "$y0" mousedown 1
    for ((step = 1; step <= steps; step++)); do
        xdotool mousemove $((x0 + (x1 - x0) * step / steps)) $((y0 + (y1 - y0) * step / steps))
        sleep 0.05
    done
    xdotool mouseup 1
}

# Saves a picture of WINDOW to FILE, with its frame where the window manager draws one.
window_shot() {
    if wayland; then
        geometry "$1"
        shot "$2" "${W}x${H}+${X}+${Y}"
    else
        import -window "$1" -frame "$2"
    fi
}

# Has the virtual pointer (see wayland/pointer.cpp) do STEPS, and waits until they are done.
pointer() {
    kill -0 "$e2e_pointer_pid" 2>/dev/null || fail "the virtual pointer has ended"
    printf '%s\n' "$*" >"$e2e_work/pointer/in"
    local reply
    read -r reply <"$e2e_work/pointer/out"
    [ "$reply" = ok ] || fail "the virtual pointer: $reply"
}

# Presses KEYS (xdotool's names: Return, ctrl+a, shift+ctrl+Left) one after the other.
keys() {
    "$e2e_here/send_input.sh" key "$@" || fail "keys $* were not sent"
}

# Saves a picture of the screen to FILE, of the rectangle WxH+X+Y only if one is given.
shot() {
    if wayland; then
        local g=()
        [ $# -lt 2 ] || g=(-g "$(sed 's/^\([0-9]*\)x\([0-9]*\)+\([0-9]*\)+\([0-9]*\)$/\3,\4 \1x\2/' <<<"$2")")
        grim "${g[@]}" "$1"
    else
        local crop=()
        [ $# -lt 2 ] || crop=(-crop "$2")
        import -window root "${crop[@]}" "$1"
    fi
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
# the menu's popup window (under Wayland, where a program's popups are not in the
# compositor's window tree, the place on the screen that shows it).
open_menu() {
    local index=$1
    geometry "$e2e_main"
    # The titles are dark text on the bar: its rows just under the top of the client area.
    shot "$e2e_work/menubar.png" "${W}x12+${X}+$((Y + 2))"
    local runs
    mapfile -t runs < <(text_runs "$e2e_work/menubar.png" 8)
    [ ${#runs[@]} -eq 3 ] || fail "menu bar shows ${#runs[@]} titles, not 3"
    local start end
    read -r start end <<<"${runs[index]}"
    if wayland; then
        # While its menu is open the title is drawn highlighted: nearly every pixel of it
        # changes (the popup itself is as white as the text below it).
        local probe="$((end - start + 1))x12+$((X + start))+$((Y + 2))"
        shot "$e2e_work/closed.png" "$probe"
        click_at $((X + (start + end) / 2)) $((Y + 8))
        wait_until 10 strip_changed "$probe" "$e2e_work/closed.png" ||
            fail "menu $index did not open"
        shot "$e2e_work/open.png" "$probe"
        echo "$probe"
        return
    fi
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

# True when most of the strip of the screen WxH+X+Y differs from the picture BEFORE.
strip_changed() {
    local size=${1%%+*} differing
    shot "$e2e_work/now.png" "$1" || return 1
    differing=$(compare -metric AE -fuzz 5% "$2" "$e2e_work/now.png" null: 2>&1) || true
    [ "${differing%% *}" -gt $((${size%x*} * ${size#*x} / 2)) ] 2>/dev/null
}

# Waits until the menu that open_menu showed (POPUP) is closed: under Wayland, after a
# command was chosen with the keys (see menu), its title is no longer highlighted.
wait_menu_closed() {
    if wayland; then
        wait_until 10 strip_changed "$1" "$e2e_work/open.png"
    else
        wait_until 10 sh -c "! xwininfo -id $1 2>/dev/null | grep -q IsViewable"
    fi
}

# Clicks a command of the main window's menu, by its Russian name. Under Wayland the menu
# opens with a click and the command is chosen with the arrow keys and Return: a program
# cannot learn where the compositor put its popup, so the tests cannot either.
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
    choose_item "$popup" "$row" "$count"
    wait_menu_closed "$popup" || fail "menu $title stayed open after a click on $item"
}

# Chooses item ROW of the COUNT items of the open menu POPUP (see open_menu).
choose_item() {
    local popup=$1 row=$2 count=$3 downs=() i
    if wayland; then
        for ((i = 0; i <= row; i++)); do downs+=(Down); done
        keys "${downs[@]}" Return
        return
    fi
    geometry "$popup"
    # The items share the popup's height equally; the middle of an item is safe to click.
    click_at $((X + W / 3)) $((Y + H * (2 * row + 1) / (2 * count)))
}

# Answers an open or save file dialog titled TITLE with PATH, typed into its name field.
choose_file() {
    local title=$1 path=$2 dialog
    dialog=$(wait_window "$title") || fail "dialog \"$title\" did not appear"
    wait_active "$dialog" || fail "dialog \"$title\" did not become active"
    # The name field has the focus; it may hold the last name chosen.
    keys ctrl+a
    type_text "$path"
    keys Return
    wait_gone "$title"
}

# Closes a window as a person does: a click on the close button, the rightmost of the
# buttons in the title bar that the window manager draws above the client area.
close_window() {
    if wayland; then
        # Sway draws no close button: its own command for closing a window (what its key
        # for it does) asks the program to close the window.
        swaymsg "[con_id=$1] kill" >/dev/null || fail "sway did not close window $1"
        return
    fi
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
        [ $first -eq 1 ] || keys Return
        first=0
        [ -z "$line" ] || "$e2e_here/send_input.sh" type "$line" || fail "typing failed"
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
    shot "$e2e_work/box.png" "$((W / 2))x${H}+$((X + W / 4))+${Y}"
    local first top bottom
    first=$(text_runs "$e2e_work/box.png" 2 rows | head -n 1)
    [ -n "$first" ] || fail "no text in the error box"
    read -r top bottom <<<"$first"
    click_at $((X + W / 2)) $((Y + (top + bottom) / 2)) 3
}

# Prints the selection SELECTION (primary: what the mouse selected; clipboard: what was
# copied) as text, as another program gets it.
read_selection() {
    if wayland; then
        local primary=()
        [ "$1" != primary ] || primary=(--primary)
        wl-paste "${primary[@]}" --no-newline 2>/dev/null
    else
        xclip -o -selection "$1" 2>/dev/null
    fi
}

# Waits until the selection SELECTION (see read_selection) holds EXPECTED; a selection left
# from before is simply waited out.
expect_selection() {
    local selection=$1 expected=$2 what=$3 got=
    local deadline=$((SECONDS + 5))
    while :; do
        got=$(read_selection "$selection") || got=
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
    keys "$1"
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
