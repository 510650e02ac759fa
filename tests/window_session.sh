# shellcheck shell=bash
# The set-up of the tests that drive the real window on a virtual X display (window_keys.sh,
# window_clicks.sh). Sourced by the test itself, and again inside the display for the helpers.
# Reads VELMOR_MANAGER: bare, or the window manager to start.

window_session=$(realpath "${BASH_SOURCE[0]}")

fail() { echo "FAIL: $*" >&2; exit 1; }

# Exit 77 (skipped) without xvfb-run, xdotool or one of the tools named, or without the window
# manager.
need_tools() {
    local tool
    for tool in xvfb-run xdotool "$@"; do
        command -v "$tool" >/dev/null || { echo "skipped: no $tool" >&2; exit 77; }
    done
    [[ $VELMOR_MANAGER == bare ]] || command -v "$VELMOR_MANAGER" >/dev/null ||
        { echo "skipped: no $VELMOR_MANAGER" >&2; exit 77; }
}

# Runs the script (bash text) on a virtual display of its own, after the window manager has
# started there; what the script starts and adds to pids is ended when it ends. -noreset: with no
# window manager, the server resets when its last client leaves (xdotool) and drops the program if
# it connects during the reset.
on_display() {
    xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp -noreset" bash -c "
        set -euo pipefail
        source '$window_session'
        pids=()
        trap 'kill \${pids[*]} 2>/dev/null || true; wait 2>/dev/null || true' EXIT
        if [[ \$VELMOR_MANAGER != bare ]]; then
            \"\$VELMOR_MANAGER\" >/dev/null 2>&1 & pids+=(\$!)
            sleep 1
        fi
        $1"
}

# Waits for a window whose caption is exactly this text; prints its id.
window() {
    local id
    for _ in $(seq 50); do
        id=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1 || true)
        [[ -n $id ]] && { echo "$id"; return 0; }
        sleep 0.1
    done
    return 1
}

# Waits for the window with this caption to go.
gone() {
    for _ in $(seq 50); do
        xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
        sleep 0.1
    done
    return 1
}

# Waits for the main window: sets main to its id and menu_height to the height above its client
# area of 394 pixels.
find_main_window() {
    main=$(window "Velmor SpreadSheet") || fail "no main window"
    sleep 0.5
    menu_height=$(($(xwininfo -id "$main" | sed -n "s/^  Height: //p") - 394))
}
