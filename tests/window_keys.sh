#!/usr/bin/env bash
# The real window on a virtual X display, with or without a window manager, driven by the
# keyboard alone: the keys reach the window from the start and again after each box, Enter
# presses the focused button, the menu bar shows the title that Alt and the arrows give the
# keyboard focus, the window buttons offered are the ones that work, and a run leaves ~/.config
# as it was. Also: without any display, or with one that cannot be reached, the
# program says so in one line.
# With DRAG_SOURCE (tests/drag_source.cpp), a file dragged from another program onto the window
# is taken as a copy: the source is told so and keeps its file.
# Usage: window_keys.sh PROGRAM bare|openbox [SHOTS_DIR [DRAG_SOURCE]]. Exit 77 (skipped) without
# the tools. With SHOTS_DIR it saves the main window, a message box and the menu bar's keyboard
# focus there (g-*.png).
set -euo pipefail
program=$(realpath "$1")
export VELMOR_MANAGER=$2
shots=${3:-}
drag_source=${4:+$(realpath "$4")}
# shellcheck source=tests/window_session.sh
source "$(dirname "$0")/window_session.sh"

# No display at all: one line that says so, and exit 1, where Qt would abort.
status=0
err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" 2>&1 >/dev/null) || status=$?
[[ $status -eq 1 ]] || fail "without a display the program ended with $status"
[[ $(wc -l <<<"$err") -eq 1 && $err == *"no display was found"*"velmor"* ]] || fail "without a display: $err"
# A display that no server answers (left behind by a session that has ended): the same, where Qt
# would abort.
stale=99
while [[ -e /tmp/.X11-unix/X$stale ]]; do stale=$((stale + 1)); done
status=0
err=$(env -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM DISPLAY=:$stale "$program" 2>&1 >/dev/null) || status=$?
[[ $status -eq 1 ]] || fail "with a stale display the program ended with $status"
[[ $(wc -l <<<"$err") -eq 1 && $err == *"display could not be reached"*":$stale"*"velmor"* ]] ||
    fail "with a stale display: $err"
# A platform that needs none still starts (the tests run so).
status=0
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen timeout 3 "$program" >/dev/null 2>&1 || status=$?
[[ $status -eq 124 ]] || fail "offscreen without a display ended with $status"

need_tools xprop xwininfo

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home/.config"
echo kept >"$work/home/.config/before"
printf 'dropped,here\r\n' >"$work/dropped.csv"

export VELMOR_PROGRAM=$program VELMOR_WORK=$work VELMOR_SHOTS=$shots
export VELMOR_DRAG_SOURCE=$drag_source
on_display '
    shot() { [[ -z $VELMOR_SHOTS ]] || import -window root "$VELMOR_SHOTS/g-$1.png"; }
    # The Motif hints Qt gives the window manager: functions, then decorations.
    motif() { xprop -id "$1" _MOTIF_WM_HINTS | sed -n "s/.* = \(0x[0-9a-f]*\), \(0x[0-9a-f]*\), \(0x[0-9a-f]*\).*/\2 \3/p"; }
    offers() { # window, function bit, decoration bit
        read -r functions decorations <<<"$(motif "$1")"
        (( (functions & $2) || (decorations & $3) ))
    }

    export HOME=$VELMOR_WORK/home VELMOR_COM1=$VELMOR_WORK/no-such-port VELMOR_SYSROOT=$VELMOR_WORK
    unset XDG_CONFIG_HOME
    before=$(cd "$HOME/.config" && find . -printf "%p %s %T@\n" | sort)
    # The pointer away from where the window comes, so that it cannot hand the window the keys.
    xdotool mousemove 1 1
    cd "$VELMOR_WORK"
    "$VELMOR_PROGRAM" & program=$!; pids+=($program)
    find_main_window
    shot main
    offers "$main" 0x10 0x40 && fail "the fixed-size window offers to maximize: $(motif "$main")"

    # No click: Return reaches Download, which has the focus, and it runs (and fails on the port).
    xdotool key Return
    box=$(window "Serial Port ERROR") || fail "Return did not press Download"
    sleep 0.3
    shot box
    offers "$box" 0x18 0x60 && fail "the message box offers to minimize or maximize: $(motif "$box")"
    xdotool key KP_Enter
    gone "Serial Port ERROR" || fail "Enter did not close the box"
    # The keys are back in the main window, and the focus on Download where the person left it.
    sleep 0.3
    xdotool key KP_Enter
    window "Serial Port ERROR" >/dev/null || fail "after the box the keys did not reach Download again"
    xdotool key Return
    gone "Serial Port ERROR" || fail "Return did not close the box"

    # Alt, then Right: the menu bar shows which title has the keyboard focus; Escape leaves it.
    bar() { import -window "$main" -crop "530x${menu_height}+0+0" +repage "$VELMOR_WORK/bar-$1.png"; }
    sleep 0.3
    bar plain
    xdotool key alt
    sleep 0.3
    xdotool key Right
    sleep 0.3
    bar focus
    shot menu
    marked=$(compare -metric AE "$VELMOR_WORK/bar-plain.png" "$VELMOR_WORK/bar-focus.png" null: 2>&1) || true
    [[ $marked != 0 ]] || fail "Alt and Right left no mark on the menu bar"
    xdotool key Escape
    sleep 0.3

    # A drag from another program that offers copy, move and link, as a file manager does.
    if [[ -n $VELMOR_DRAG_SOURCE ]]; then
        "$VELMOR_DRAG_SOURCE" "$VELMOR_WORK/dropped.csv" >"$VELMOR_WORK/drag.out" & drag=$!; pids+=($drag)
        source_window=$(window "Drag source") || fail "no drag source"
        sleep 0.5
        xdotool mousemove --window "$source_window" 80 50 mousedown 1
        for step in 1 2 3 4 5 6 7 8; do
            xdotool mousemove --window "$main" $((30 * step)) $((20 * step + menu_height))
            sleep 0.1
        done
        sleep 0.3
        xdotool mouseup 1
        for _ in $(seq 50); do kill -0 $drag 2>/dev/null || break; sleep 0.1; done
        # The source hears the answer of the window while the drag passes over it. The data of
        # the drop itself does not arrive under Xvfb driven by xdotool, before this change or
        # after it; the offscreen tests open a dropped file.
        [[ $(cat "$VELMOR_WORK/drag.out") == copy ]] || fail "the source was told: $(cat "$VELMOR_WORK/drag.out")"
        [[ -f $VELMOR_WORK/dropped.csv ]] || fail "the dragged file is gone"
        xdotool windowactivate "$main" 2>/dev/null || xdotool windowfocus "$main"
    fi

    # A file dialog, then Escape: the keys come back again, and Alt+C closes the program.
    sleep 0.3
    xdotool mousemove --window "$main" 476 $((44 + menu_height)) click 1
    window "Open" >/dev/null || fail "no Open dialog"
    sleep 0.5
    xdotool key Escape
    gone "Open" || fail "Escape did not close the Open dialog"
    xdotool mousemove 1 1
    sleep 0.3
    xdotool key alt+c
    for _ in $(seq 50); do kill -0 $program 2>/dev/null || break; sleep 0.1; done
    kill -0 $program 2>/dev/null && fail "Alt+C after the dialog did not reach the window"

    after=$(cd "$HOME/.config" && find . -printf "%p %s %T@\n" | sort)
    [[ $before == "$after" ]] || fail "the run changed ~/.config: $after"
    echo "keys reach the window, Enter presses buttons, hints and ~/.config hold ($VELMOR_MANAGER)"
'
