#!/usr/bin/env bash
# The keyboard of the end-to-end tests, on the backend FELM_E2E_BACKEND names (x11 or wayland):
#   send_input.sh key KEY...   keys as xdotool names them: Return, ctrl+a, shift+ctrl+Left
#   send_input.sh type TEXT    characters, any letters
set -euo pipefail

what=$1
shift
if [ "${FELM_E2E_BACKEND:-x11}" != wayland ]; then
    case $what in
        key) exec xdotool key "$@" ;;
        type) exec xdotool type --delay 20 -- "$1" ;;
    esac
    exit 2
fi

# wtype makes a keyboard of its own at each call and hands the compositor its keymap: a key
# sent before the program has taken that keymap in is lost. The pause first waits for it.
args=(-s 150)
case $what in
    key)
        for combo in "$@"; do
            IFS=+ read -r -a parts <<<"$combo"
            mods=()
            for part in "${parts[@]:0:${#parts[@]}-1}"; do
                case ${part,,} in
                    ctrl | control) mods+=(ctrl) ;;
                    shift) mods+=(shift) ;;
                    alt) mods+=(alt) ;;
                    super) mods+=(logo) ;;
                    *) echo "send_input.sh: no modifier $part" >&2 && exit 2 ;;
                esac
            done
            for m in "${mods[@]}"; do args+=(-M "$m"); done
            args+=(-k "${parts[-1]}")
            for ((i = ${#mods[@]} - 1; i >= 0; i--)); do args+=(-m "${mods[i]}"); done
            args+=(-s 20)
        done
        ;;
    type) args+=(-d 20 -- "$1") ;;
    *) exit 2 ;;
esac
exec wtype "${args[@]}"
